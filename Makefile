define USAGE
make run [KERNEL=path]            package a kernel, by default the demo, and boot it on a
                                  simulated board
make image KERNEL=path [OUT=dir]  write loader.bin and loader.elf, by default into build/
make test                         run every test
make bench                        count the instructions that booting Linux takes
make lint                         check with clang-format and clang-tidy
make clean                        remove build/

`image` and `run` take these settings (see README.md):
$(SETTINGS)
endef

SETTINGS := LOAD_ADDRESS KERNEL_LOAD_ADDRESS UART_BASE UART_STRIDE RAM_SIZE

# What the user gave reaches the recipes through the environment, so the shell never parses it.
override KERNEL := $(value KERNEL)
override OUT := $(or $(value OUT),$(if $(KERNEL),build,build/demo))
export KERNEL OUT
GIVEN_SETTINGS := $(foreach name,$(SETTINGS),$${$(name)+"$(name)=$$$(name)"})

MAKEFLAGS += --silent --no-builtin-rules
ifeq ($(MAKELEVEL),0)
MAKEFLAGS += --jobs=$(shell nproc)
endif
ifneq ($(filter clean,$(MAKECMDGOALS)),)
.NOTPARALLEL:
endif
.DELETE_ON_ERROR:

# ---- Compilers -----------------------------------------------------------------------------------

CROSS := mipsel-linux-gnu-
LZMA_SDK := /usr/include/lzma
WARNINGS := -Wall -Wextra -Wconversion -Wshadow -Werror

# The C library's headers do not compile with soft float: only the compiler's own are on the path.
MIPS_FLAGS = -march=mips32r2 -msoft-float -ffreestanding -nostdinc -I. -Iboot/libc \
    -isystem $(shell $(CROSS)gcc -print-file-name=include) -isystem $(LZMA_SDK) -D_LZMA_PROB32
MIPS_CXXFLAGS := -std=c++20 -fno-exceptions -fno-rtti $(WARNINGS)

# Fixed addresses, and gp left to the kernel. The code region holds only instructions, and the
# message region only texts. The link drops the functions that nothing calls.
MIPS_CODE := -mtune=1004kc -mno-abicalls -fno-pic -G0 -ffixed-gp -fno-stack-protector \
    -fno-jump-tables -fno-tree-switch-conversion -fno-asynchronous-unwind-tables \
    -ffunction-sections -Wa,-no-pad-sections

# The decoder is 99% of a boot. With -O2 alone, `make bench` counts 80.95 instructions per kernel
# byte. -fno-schedule-insns saves 5.82, and -frename-registers another 0.22 and 80 bytes of code.
DECODER_SPEED := -O2 -fno-schedule-insns -frename-registers

HOST_FLAGS := -std=c++20 -O2 -I. -DCROSS_PREFIX='"$(CROSS)"' $(WARNINGS)

# ---- Files ---------------------------------------------------------------------------------------

mips_objects = $(patsubst %,build/mips/%.o,$(basename $(wildcard $1)))
host_objects = $(patsubst %.cpp,build/host/%.o,$(wildcard $1))

CONSOLE := $(call mips_objects,console/*.cpp)
BOOT := $(call mips_objects,boot/*.S boot/*.cpp boot/libc/*.cpp) build/mips/LzmaDec.o
PACKAGING := $(filter-out %/main.o,$(call host_objects,boot/package/*.cpp))
BOARD := $(call host_objects,sim/board.cpp sim/first_stage.cpp sim/uart.cpp)

LOADER := build/mips/boot/loader.ld build/mips/loader.o
DEMO := build/mips/sim/demo/kernel.ld build/mips/demo.o
LINUX := build/linux.bin

# ---- Commands ------------------------------------------------------------------------------------

.PHONY: help image run test bench lint clean packages

help:
	$(info $(USAGE))

image: build/bin/package $(LOADER)
	build/bin/package $(LOADER) "$$KERNEL" "$$OUT" $(GIVEN_SETTINGS)

ifeq ($(KERNEL),)
ifneq ($(filter image,$(MAKECMDGOALS)),)
$(error name the kernel: make image KERNEL=path)
endif
run: build/bin/link-demo $(DEMO) build/bin/package $(LOADER) build/bin/simulate
	build/bin/link-demo $(DEMO) "$$OUT" $(GIVEN_SETTINGS)
	build/bin/package $(LOADER) "$$OUT/demo-kernel.bin" "$$OUT" $(GIVEN_SETTINGS)
	build/bin/simulate "$$OUT/loader.elf" into-kernel $(GIVEN_SETTINGS)
else
run: image build/bin/simulate
	build/bin/simulate "$$OUT/loader.elf" to-entry $(GIVEN_SETTINGS)
endif

# Each test's board fills 64 MiB of RAM, which is far quicker in huge pages.
test: $(addprefix build/bin/,tests package link-demo simulate) $(LOADER) $(DEMO) $(LINUX)
	GLIBC_TUNABLES=glibc.malloc.hugetlb=1 build/bin/tests

bench: build/bin/bench $(LOADER) $(LINUX)
	build/bin/bench $(LOADER) $(LINUX)

TIDY_MIPS := $(addprefix tidy/,$(wildcard console/*.cpp boot/*.cpp boot/libc/*.cpp sim/demo/*.cpp))
TIDY_HOST := $(addprefix tidy/,$(wildcard boot/package/*.cpp sim/*.cpp tests/*.cpp))
.PHONY: $(TIDY_MIPS) $(TIDY_HOST)

lint: $(TIDY_MIPS) $(TIDY_HOST)
	clang-format --dry-run --Werror $$(find console boot sim tests -name '*.cpp' -o -name '*.h')
	echo "clang-tidy and clang-format found nothing"

$(TIDY_MIPS): TIDY_FLAGS = --target=$(CROSS:-=) $(MIPS_FLAGS) $(MIPS_CXXFLAGS)
$(TIDY_HOST): TIDY_FLAGS = $(HOST_FLAGS)
$(TIDY_MIPS) $(TIDY_HOST): tidy/%: | packages
	clang-tidy --quiet $* -- $(TIDY_FLAGS) -fno-caret-diagnostics

clean:
	rm -rf build

# ---- Debian packages, by the command that needs them ---------------------------------------------

NEEDS_image := g++ g++-mipsel-linux-gnu lzma-dev liblzma-dev libfmt-dev
NEEDS_run := $(NEEDS_image) libunicorn-dev
NEEDS_bench := $(NEEDS_run) debian-installer-12-netboot-mipsel xz-utils
NEEDS_test := $(NEEDS_bench) libgtest-dev libgmock-dev qemu-system-mips
NEEDS_lint := $(NEEDS_run) libgtest-dev libgmock-dev clang-format clang-tidy

packages:
	scripts/require-packages $(sort $(foreach goal,$(MAKECMDGOALS),$(NEEDS_$(goal))))

$(LZMA_SDK)/LzmaDec.c: | packages ;

# ---- For the board -------------------------------------------------------------------------------

BEGIN = mkdir -p $(@D) && echo "Building $@"

build/mips/%.o: %.cpp Makefile | packages
	$(BEGIN)
	$(CROSS)g++ $(MIPS_FLAGS) $(MIPS_CODE) $(MIPS_CXXFLAGS) -Os -MMD -MP -c $< -o $@

build/mips/%.o: %.S Makefile | packages
	$(BEGIN)
	$(CROSS)gcc $(MIPS_FLAGS) $(MIPS_CODE) -Wa,--fatal-warnings -MMD -MP -c $< -o $@

build/mips/LzmaDec.o: $(LZMA_SDK)/LzmaDec.c boot/libc/string.h Makefile | packages
	$(BEGIN)
	$(CROSS)gcc $(MIPS_FLAGS) $(MIPS_CODE) $(DECODER_SPEED) -c $< -o $@

build/mips/%.ld: %.ld console/uart.ld boot/constants.h Makefile | packages
	$(BEGIN)
	$(CROSS)cpp -P -undef -nostdinc -I. -include console/uart.ld $< -o $@

build/mips/loader.o: $(BOOT) $(CONSOLE)
build/mips/demo.o: build/mips/sim/demo/kernel.o $(CONSOLE)
build/mips/loader.o build/mips/demo.o:
	$(BEGIN)
	$(CROSS)ld --relocatable $^ -o $@

$(LINUX): scripts/extract-linux | packages
	$(BEGIN)
	$< $@

# ---- For the host --------------------------------------------------------------------------------

build/host/%.o: %.cpp Makefile | packages
	$(BEGIN)
	g++ $(HOST_FLAGS) -MMD -MP -c $< -o $@

build/bin/package: build/host/boot/package/main.o
build/bin/link-demo: build/host/sim/link_demo.o
build/bin/simulate: build/host/sim/simulate.o $(BOARD)
build/bin/bench: build/host/sim/bench.o $(BOARD)
build/bin/tests: $(call host_objects,tests/*.cpp) $(BOARD)
build/bin/simulate build/bin/bench: LIBRARIES := -lunicorn
build/bin/tests: LIBRARIES := -lunicorn -lgmock_main -lgmock -lgtest

$(addprefix build/bin/,package link-demo simulate bench tests): $(PACKAGING)
	$(BEGIN)
	g++ $^ $(LIBRARIES) -llzma -lfmt -o $@

-include $(wildcard build/*/*/*.d build/*/*/*/*.d)
