// Links the demo kernel for the given settings, and writes it as OUT/demo-kernel.bin.
#include "boot/package/error.h"
#include "boot/package/link.h"

int main(int argc, char* argv[]) try {
    if (argc < 4) {
        fail("usage: link-demo SCRIPT OBJECT OUT [SETTING=NUMBER...]");
    }
    const Program demo = link_program({argv[1], argv[2]}, parse_settings({argv + 4, argv + argc}));
    write_files(argv[3], {{"demo-kernel.bin", demo.bytes}});
    return 0;
} catch (const std::exception& error) {
    return report(error);
}
