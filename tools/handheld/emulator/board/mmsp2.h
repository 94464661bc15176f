/*
 * MagicEyes' MMSP2 as Open2x's Linux 2.4.26 drives it: what the SoC's devices (mmsp2-*.c) and the
 * GP2X machine (gp2x.c) share. The addresses are the kernel's own (include/asm-arm/arch-mmsp2/
 * mmsp2-regs.h, mmsp20.h), the interrupt numbers its irqs.h.
 *
 * This code is licensed under the GNU GPL v2 or later.
 */
#ifndef HW_ARM_MMSP2_H
#define HW_ARM_MMSP2_H

#include "hw/sysbus.h"
#include "exec/memory.h"
#include "qom/object.h"
#include "target/arm/cpu-qom.h"
#include "chardev/char.h"

/* The I/O space: every block below sits in it at its offset. */
#define MMSP2_IO_BASE 0xc0000000
#define MMSP2_IO_SIZE 0x10000

/* Each block's offset in the I/O space and its extent, from the last register its header names. */
#define MMSP2_DMA_OFFSET 0x0000 /* DMAINT, the request maps at 0x100, the channels at 0x200 */
#define MMSP2_DMA_SIZE 0x0300
#define MMSP2_INTC_OFFSET 0x0800 /* SRCPEND to INTOFFSET */
#define MMSP2_INTC_SIZE 0x0018
#define MMSP2_CLOCK_OFFSET 0x0900 /* PWMODE to SPDICSET */
#define MMSP2_CLOCK_SIZE 0x0030
#define MMSP2_TIMER_OFFSET 0x0a00 /* TCOUNT to TINTEN */
#define MMSP2_TIMER_SIZE 0x001a
#define MMSP2_IIC_OFFSET 0x0d00 /* IICCON to IICDS */
#define MMSP2_IIC_SIZE 0x0008
#define MMSP2_RTC_OFFSET 0x0c00 /* RTCTSET to RTSTRL */
#define MMSP2_RTC_SIZE 0x0026
#define MMSP2_AC97_OFFSET 0x0e00 /* AC_CTL to AC_CAR, the codec's registers at 0x100 */
#define MMSP2_AC97_SIZE 0x0180
#define MMSP2_GPIO_OFFSET 0x1020 /* GPIOAALTFNLOW to GPIOJPUENB_ALIVE */
#define MMSP2_GPIO_SIZE 0x01a0
#define MMSP2_SDI_OFFSET 0x1500 /* SDICON to SDISFTH */
#define MMSP2_SDI_SIZE 0x0040
#define MMSP2_UART_OFFSET 0x1200 /* ULCON0 to UPORTCON, and where irq.c's masks land */
#define MMSP2_UART_SIZE 0x0200
#define MMSP2_DPC_OFFSET 0x2800 /* DPC_CNTL to DPC_CLKCNTL */
#define MMSP2_DPC_SIZE 0x004a
#define MMSP2_MLC_OFFSET 0x2880 /* OVLAY_CNTR to SPU_PALLET */
#define MMSP2_MLC_SIZE 0x0140
#define MMSP2_SDRAM_OFFSET 0x3800 /* bank A: MEMCFGX to MEMREFX */
#define MMSP2_SDRAM_SIZE 0x000a
#define MMSP2_BANKC_OFFSET 0x3a00 /* bank C: MEMCFG to MEMNANDCNT */
#define MMSP2_BANKC_SIZE 0x0046
#define MMSP2_ISP_OFFSET 0x3000 /* CON_1 to DST_HWIDTH */
#define MMSP2_ISP_SIZE 0x00f4
#define MMSP2_ADC_OFFSET 0x4600 /* TPC_ADCCON to TPC_U2_VALUE */
#define MMSP2_ADC_SIZE 0x007c

/* Main interrupt sources (include/asm-arm/arch-mmsp2/irqs.h). */
enum {
    MMSP2_IRQ_TIMER = 5,
    MMSP2_IRQ_DMA = 9,
    MMSP2_IRQ_UART = 10,
    MMSP2_IRQ_SD = 14,
    MMSP2_IRQ_RTC = 16,
    MMSP2_IRQ_AC97 = 19,
    MMSP2_IRQ_GPIO = 23,
    MMSP2_IRQ_COUNT = 32,
};

/* The crystal every clock is made from, and the timer's count (CLOCK_TICK_RATE, timex.h). */
#define MMSP2_CRYSTAL_HZ 7372800

/* GPIO: 15 groups of 16 pins, A to O; an input line per pin, numbered as the kernel's GPIO_A0 to
 * GPIO_O15 (hardware.h), carrying the pin's level, and an output line per pin, low while the pin
 * is an output written 0. */
#define MMSP2_GPIO_GROUPS 15
#define MMSP2_GPIO_PINS (MMSP2_GPIO_GROUPS * 16)
#define MMSP2_GPIO_PIN(group, n) (((group) - 'A') * 16 + (n))
#define MMSP2_GPIO_PIN_LINES "pin"
#define MMSP2_GPIO_OUT_LINES "pin-out"

/* The SD controller's outputs for the slot's switches, each a line the board wires to a pin: high
 * while a card is in, and high while the card in it is write-protected. */
#define MMSP2_SDI_CARD_INSERTED "card-inserted"
#define MMSP2_SDI_CARD_READONLY "card-readonly"

/* DMA: the I/O request lines by the kernel's device numbers (arch-mmsp2/dma.h); the AC97 raises
 * its PCM out request while its FIFO wants data. */
#define MMSP2_DMA_REQUEST_LINES "request"
#define MMSP2_DMA_REQUESTS 64
#define MMSP2_DMA_AC97_LRPCM_OUT 24
#define MMSP2_AC97_PCM_OUT_REQUEST "pcm-out-request"

/* The MLC shows its RGB layer on the LCD while this input is high: the board's backlight. */
#define MMSP2_LCD_BACKLIGHT "lcd-backlight"

#define TYPE_MMSP2_SOC "mmsp2-soc"
#define TYPE_MMSP2_INTC "mmsp2-intc"
#define TYPE_MMSP2_CLOCK "mmsp2-clock"
#define TYPE_MMSP2_TIMER "mmsp2-timer"
#define TYPE_MMSP2_RTC "mmsp2-rtc"
#define TYPE_MMSP2_DMA "mmsp2-dma"
#define TYPE_MMSP2_AC97 "mmsp2-ac97"
#define TYPE_MMSP2_GPIO "mmsp2-gpio"
#define TYPE_MMSP2_UART "mmsp2-uart"
#define TYPE_MMSP2_SDI "mmsp2-sdi"
#define TYPE_MMSP2_SDI_BUS "mmsp2-sdi-bus"
#define TYPE_MMSP2_DPC "mmsp2-dpc"
#define TYPE_MMSP2_MLC "mmsp2-mlc"
#define TYPE_MMSP2_SDRAM "mmsp2-sdram"
#define TYPE_MMSP2_BANKC "mmsp2-bankc"
#define TYPE_MMSP2_ISP "mmsp2-isp"
#define TYPE_MMSP2_ADC "mmsp2-adc"
#define TYPE_MMSP2_IIC "mmsp2-iic"

#define MMSP2_UART_PORTS 4

OBJECT_DECLARE_SIMPLE_TYPE(Mmsp2SocState, MMSP2_SOC)

/* The SoC: the core and the blocks, each in its container at its offset; the machine maps the
 * container at MMSP2_IO_BASE, names the core ("cpu-type") and gives each UART its chardev
 * (serial[], before realizing it). */
struct Mmsp2SocState {
    SysBusDevice parent_obj;

    char *cpu_type;
    Chardev *serial[MMSP2_UART_PORTS];

    ARMCPU *cpu;
    MemoryRegion io;
    DeviceState *intc, *clock, *timer, *rtc, *dma, *ac97, *gpio, *uart, *sdi, *dpc, *mlc, *sdram, *bankc, *isp, *adc,
        *iic;
};

/* The registers of the MMSP2 are 16 bits wide (__REGW) or 32 bits reached as two halves (__REG);
 * no driver here reaches one a byte at a time. QEMU splits a 32-bit access into its halves, low
 * first, as the bus does. */
#define MMSP2_REGISTER_ACCESS                                   \
    .endianness = DEVICE_LITTLE_ENDIAN,                         \
    .valid = { .min_access_size = 2, .max_access_size = 4 },    \
    .impl = { .min_access_size = 2, .max_access_size = 2 }

#endif
