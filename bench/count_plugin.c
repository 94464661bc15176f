/* A qemu TCG plugin that counts what the guest executes: instructions, loads and stores with
 * their bytes, and the instructions inside given address ranges (the game's own functions).
 *   qemu-arm -plugin ./libcount_plugin.so,out=COUNTS[,ranges=RANGES] ...
 * RANGES holds one "START END" pair of hexadecimal addresses per line, END excluded. At exit COUNTS
 * gets one "name value" line per figure. One vCPU (qemu-user runs one thread here). */
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qemu-plugin.h>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

enum { MAX_RANGES = 4096 };

static uint64_t instructions, ownInstructions, loads, stores, loadBytes, storeBytes;
static uint64_t rangeStart[MAX_RANGES], rangeEnd[MAX_RANGES];
static int rangeCount;
static char outPath[4096];

/* Scans every range in turn and stops at the first that holds the address, so overlapping ranges
   count an instruction once, and a pair whose START is not below END never matches. */
static int isOwn(uint64_t address) {
    for (int i = 0; i < rangeCount; ++i) {
        if (address >= rangeStart[i] && address < rangeEnd[i]) {
            return 1;
        }
    }
    return 0;
}

static void onMemory(unsigned int cpu, qemu_plugin_meminfo_t info, uint64_t address, void* data) {
    (void)cpu;
    (void)address;
    (void)data;
    /* The access size comes as a power of two, so a shift of 2 adds 4 bytes and a shift of 3 adds
       8. */
    const uint64_t bytes = UINT64_C(1) << qemu_plugin_mem_size_shift(info);
    if (qemu_plugin_mem_is_store(info)) {
        stores++;
        storeBytes += bytes;
    } else {
        loads++;
        loadBytes += bytes;
    }
}

/* Runs once each time a block is translated, not each time it runs: the own share is worked out
   here and added inline on every execution, so a block of 5 instructions with 2 in the ranges adds
   5 to instructions and 2 to ownInstructions each time. */
static void onTranslation(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    const size_t count = qemu_plugin_tb_n_insns(tb);
    size_t own = 0;
    for (size_t i = 0; i < count; ++i) {
        struct qemu_plugin_insn* insn = qemu_plugin_tb_get_insn(tb, i);
        own += isOwn(qemu_plugin_insn_vaddr(insn));
        /* The memory callback then fires on every load or store these instructions make, at run
           time. */
        qemu_plugin_register_vcpu_mem_cb(insn, onMemory, QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_MEM_RW, NULL);
    }
    qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &instructions, count);
    /* A block with no own instructions gets no second inline add. */
    if (own > 0) {
        qemu_plugin_register_vcpu_tb_exec_inline(tb, QEMU_PLUGIN_INLINE_ADD_U64, &ownInstructions, own);
    }
}

static void onExit(qemu_plugin_id_t id, void* data) {
    (void)id;
    (void)data;
    /* If the file cannot be opened, the counts are lost without a message. */
    FILE* out = fopen(outPath, "w");
    if (!out) {
        return;
    }
    fprintf(out, "instructions %" PRIu64 "\nown_instructions %" PRIu64 "\nloads %" PRIu64 "\nstores %" PRIu64
                 "\nload_bytes %" PRIu64 "\nstore_bytes %" PRIu64 "\n",
            instructions, ownInstructions, loads, stores, loadBytes, storeBytes);
    fclose(out);
}

static int readRanges(const char* path) {
    FILE* in = fopen(path, "r");
    if (!in) {
        return -1;
    }
    uint64_t start, end;
    /* Reading stops at end of file, at the first line that does not parse as two hexadecimal
       numbers, or after 4096 pairs, and the rest is ignored without error. Several ranges=
       arguments append to the same table. */
    while (rangeCount < MAX_RANGES && fscanf(in, "%" SCNx64 " %" SCNx64, &start, &end) == 2) {
        rangeStart[rangeCount] = start;
        rangeEnd[rangeCount] = end;
        rangeCount++;
    }
    fclose(in);
    return 0;
}

QEMU_PLUGIN_EXPORT int qemu_plugin_install(qemu_plugin_id_t id, const qemu_info_t* info, int argc, char** argv) {
    (void)info;
    for (int i = 0; i < argc; ++i) {
        if (strncmp(argv[i], "out=", 4) == 0) {
            snprintf(outPath, sizeof outPath, "%s", argv[i] + 4);
        } else if (strncmp(argv[i], "ranges=", 7) == 0) {
            if (readRanges(argv[i] + 7) != 0) {
                fprintf(stderr, "count_plugin: cannot read %s\n", argv[i] + 7);
                return -1;
            }
        } else {
            fprintf(stderr, "count_plugin: unknown argument %s\n", argv[i]);
            return -1;
        }
    }
    /* out= is required, and install fails before any callback is registered without it. */
    if (!outPath[0]) {
        fprintf(stderr, "count_plugin: no out=FILE\n");
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, onTranslation);
    qemu_plugin_register_atexit_cb(id, onExit, NULL);
    return 0;
}
