/* The two 16550 registers that the console uses, placed by the build's settings. */
uart_transmit_holding = UART_BASE + 0 * UART_STRIDE;
uart_line_status      = UART_BASE + 5 * UART_STRIDE;
