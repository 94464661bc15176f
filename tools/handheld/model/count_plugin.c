/* A qemu TCG plugin that counts what the guest executes and models the time it takes on the
 * handheld's ARM920T:
 *   - each ARM instruction by its class in the ARM9TDMI's timing table, read from its encoding, and
 *     the core's cycles from that table;
 *   - the loads and stores, apart for the screen and for the rest, which goes through a model of
 *     the ARM920T's data cache, and the cycles the core waits for memory: for a line fill, for room
 *     in the write buffer, and for each store to the screen;
 *   - the screen's stores by kind (STRB, STRH, STR, STM of n words), which is how the library
 *     writes it;
 *   - the instructions inside given address ranges (the game's own functions), and the code the
 *     run executes at least HOT times, in 32-byte lines (what the instruction cache must hold).
 *   qemu-arm -plugin ./libcount_plugin.so,out=COUNTS[,ranges=RANGES][,seed=N][,hot=HOT]
 *            [,fill=CYCLES][,entry=CYCLES][,word=CYCLES][,screen=CYCLES][,beat=CYCLES][,bus=16|32]
 *            [,row=CYCLES][,drain=all|bus]
 * RANGES holds one "START END" pair of hexadecimal addresses per line, END excluded. The costs are
 * in core cycles (default 0: memory costs nothing): fill, a line fill from SDRAM; entry and word, a
 * write-buffer entry of n words written to SDRAM in entry + n word; screen, what a store to the
 * screen costs before its data, beat each transfer of its data on a bus of bus bits (default 32),
 * row more when it opens another 2 KB row than the screen's last store. drain says what a line
 * fill waits for: all, the whole write buffer to be written (the default); bus, only the entry
 * SDRAM is writing, the others then written after the fill. seed starts the data
 * cache's random replacement (default 1). The program names its screen by writing it to no file:
 * write(-1, screen, bytes), which the kernel refuses and this plugin takes as the screen's address
 * range. At exit COUNTS gets one "name value" line per figure. ARM state only (the handheld's code
 * has no Thumb); one vCPU (qemu-user runs one thread here).
 *
 * The core: 1 cycle a data operation, 2 with a register-specified shift; MUL 2 + m and long
 * multiplies 3 + m, with m taken as 2 (the multiplier's early termination depends on its operand,
 * which a plugin cannot see); a load 1, and 1 more when the next instruction uses the word loaded,
 * 2 for a byte or halfword; a store 1; LDM and STM n, 2 for one register; a taken branch 3, one not
 * taken 1, and 2 more for any other instruction that writes the PC; an instruction whose condition
 * fails 1 (seen by memory instructions only, which then make no access).
 *
 * The data cache: 16 KB, 64 ways of 32-byte lines in 8 sets, allocating on a read miss only, write
 * back, random replacement (the kernel leaves the control register's round-robin bit clear). A load
 * that misses fills a line (line_fills) once the write buffer is empty, or once the entry on the bus
 * is written (drain=bus). A store that misses goes to
 * SDRAM through the write buffer (4 addresses, 16 words; an STM's words are one address), which
 * writes while the core goes on and holds the core up only when it is full; an evicted dirty line is
 * written back through it (write_backs). The screen is uncached and unbuffered: a store to it waits
 * for the write buffer to empty and then halts the core until SDRAM has taken it, an STM's words as
 * one burst; a load from it is one SDRAM read of its own. */
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <qemu-plugin.h>

QEMU_PLUGIN_EXPORT int qemu_plugin_version = QEMU_PLUGIN_VERSION;

enum {
    MAX_RANGES = 4096,
    LINE_SHIFT = 5,
    LINE_WORDS = 8,
    SETS = 8,
    WAYS = 64,
    BUFFER_ADDRESSES = 4,
    BUFFER_WORDS = 16,
    NR_WRITE = 4,
    MULTIPLIER_CYCLES = 2,
    ROW_SHIFT = 11,
    CODE_LINES = 1 << 18,
    MAX_BURST = 16
};

/* Classes of the ARM9TDMI's timing table. */
enum Class {
    DATA,             /* data processing, status moves: 1 cycle */
    DATA_SHIFT_BY_REG, /* with a register-specified shift: 2 */
    MULTIPLY,         /* MUL, MLA: 2 + m */
    MULTIPLY_LONG,    /* UMULL, UMLAL, SMULL, SMLAL: 3 + m */
    LOAD_WORD,        /* LDR: 1, and 1 more when the next instruction uses the word */
    LOAD_BYTE_HALF,   /* LDRB, LDRH, LDRSB, LDRSH: 1, and 2 more when the next one uses it */
    STORE,            /* STR, STRB, STRH: 1 */
    BLOCK,            /* LDM, STM of n registers: n, 2 for one */
    SWAP,             /* SWP, SWPB */
    BRANCH,           /* B, BL, BX: 3 when taken, 1 when not */
    OTHER,            /* SWI, coprocessor, undefined */
    CLASSES
};

/* One instruction as translated; its block's count says how often it ran. */
struct Insn {
    uint32_t word;
    enum Class cls;
    int registers;       /* a block transfer's */
    int writesPc;        /* ends its block by jumping */
    int nextUsesResult;  /* a load whose register the next instruction reads */
    int own;
    uint64_t offset;     /* the base cycles of the instructions before it in its block */
    uint64_t accesses;   /* memory accesses it made: none when its condition failed */
};

struct Block {
    uint64_t executions;
    uint64_t cycles;     /* per run, of all but what depends on the run: memory, jumps */
    uint64_t taken;      /* its last instruction jumped: the next block was not the one after it */
    uint64_t fallThrough;
    uint64_t start;
    size_t count;
    struct Insn* insns;
    struct Block* next;
};

static struct Block* blocks;
static struct Block* previous;
static uint64_t issued; /* of the running block's base cycles, those already in the time */
static uint64_t rangeStart[MAX_RANGES], rangeEnd[MAX_RANGES];
static int rangeCount;
static char outPath[4096];
static uint64_t screenStart, screenEnd;

static uint64_t loads, stores, loadBytes, storeBytes;
static uint64_t screenLoads, screenStores, screenLoadBytes, screenStoreBytes;
static uint64_t lineFills, storeMissBytes, writeBacks, bufferEntries;
/* The screen's stores by kind: bytes, halfwords, words, and STMs by their number of words. */
static uint64_t screenStrb, screenStrh, screenStr, screenStm[MAX_BURST + 1], screenRows;
static uint64_t lastScreenRow = UINT64_MAX;
static uint64_t hotRuns;

/* The model's time, in core cycles, and what it is made of. */
static double wordCycles, entryCycles, fillCycles, screenCycles, beatCycles, rowCycles;
static int busBits = 32;
static uint32_t randomState = 1;
static double now, coreCycles, fillWait, bufferWait, screenWait;
/* The write buffer: when each entry has been written, oldest first, and its words. */
static double entryStart[BUFFER_ADDRESSES], entryDone[BUFFER_ADDRESSES];
static int entryWords[BUFFER_ADDRESSES];
static int fillDrainsAll = 1;
static int entries, bufferWords;
static double memoryFree; /* when SDRAM has written all it was given */
static const struct Insn* lastStore;
static uint64_t lastStoreAddress;

static uint64_t tags[SETS][WAYS];
static unsigned char valid[SETS][WAYS], dirty[SETS][WAYS];

static int isOwn(uint64_t address) {
    for (int i = 0; i < rangeCount; ++i) {
        if (address >= rangeStart[i] && address < rangeEnd[i]) {
            return 1;
        }
    }
    return 0;
}

static int bitCount(uint32_t v) {
    int n = 0;
    for (; v; v &= v - 1) {
        ++n;
    }
    return n;
}

/* The registers an instruction reads, as a mask: enough to see a load's result used next. */
static uint32_t readsRegisters(uint32_t w) {
    const uint32_t rn = 1u << ((w >> 16) & 15), rd = 1u << ((w >> 12) & 15), rs = 1u << ((w >> 8) & 15),
                   rm = 1u << (w & 15);
    const int isStore = !(w & (1u << 20));
    const uint32_t op = (w >> 21) & 15;
    const uint32_t first = (op == 13 || op == 15) ? 0 : rn; /* MOV and MVN read no first operand */
    switch ((w >> 25) & 7) {
    case 0:
        if ((w & 0x0FC000F0) == 0x00000090) {
            return rm | rs | ((w & (1u << 21)) ? rd : 0); /* MUL, MLA: bits 15:12 are the addend */
        }
        if ((w & 0x0F8000F0) == 0x00800090) {
            return rm | rs | ((w & (1u << 21)) ? rd | rn : 0); /* long multiplies, accumulating */
        }
        if ((w & 0x0FFFFFF0) == 0x012FFF10) {
            return rm; /* BX */
        }
        if ((w & 0x90) == 0x90) {
            return rn | ((w & (1u << 22)) ? 0 : rm) | (isStore ? rd : 0); /* halfword transfers */
        }
        return first | rm | ((w & 0x10) ? rs : 0);
    case 1:
        return first;
    case 2:
        return rn | (isStore ? rd : 0);
    case 3:
        return rn | rm | (isStore ? rd : 0);
    case 4:
        return rn | (isStore ? (w & 0xFFFF) : 0);
    default:
        return 0;
    }
}

/* A data operation that writes the PC jumps; the compares, which write no register, do not. */
static int dataWritesPc(uint32_t w) {
    const uint32_t op = (w >> 21) & 15;
    return ((w >> 12) & 15) == 15 && !(op >= 8 && op <= 11);
}

/* The memory accesses an instruction makes each time it runs, its condition passed. */
static uint64_t accessesPerRun(const struct Insn* insn) {
    if (insn->cls == BLOCK) {
        return insn->registers ? (uint64_t)insn->registers : 1;
    }
    return insn->cls == SWAP ? 2 : 1;
}

static void classify(uint32_t w, struct Insn* insn) {
    const uint32_t rd = (w >> 12) & 15;
    insn->cls = OTHER;
    if ((w >> 28) == 0xF) {
        return;
    }
    switch ((w >> 25) & 7) {
    case 0:
        if ((w & 0x0FFFFFF0) == 0x012FFF10) {
            insn->cls = BRANCH;
            insn->writesPc = 1;
        } else if ((w & 0x0FC000F0) == 0x00000090) {
            insn->cls = MULTIPLY;
        } else if ((w & 0x0F8000F0) == 0x00800090) {
            insn->cls = MULTIPLY_LONG;
        } else if ((w & 0x0FB00FF0) == 0x01000090) {
            insn->cls = SWAP;
        } else if ((w & 0x90) == 0x90) {
            insn->cls = w & (1u << 20) ? LOAD_BYTE_HALF : STORE;
            insn->writesPc = (w & (1u << 20)) && rd == 15;
        } else {
            insn->cls = (w & 0x10) ? DATA_SHIFT_BY_REG : DATA;
            insn->writesPc = dataWritesPc(w);
        }
        return;
    case 1:
        insn->cls = DATA;
        insn->writesPc = dataWritesPc(w);
        return;
    case 2:
    case 3:
        if (((w >> 25) & 7) == 3 && (w & 0x10)) {
            return; /* undefined */
        }
        insn->cls = (w & (1u << 20)) ? ((w & (1u << 22)) ? LOAD_BYTE_HALF : LOAD_WORD) : STORE;
        insn->writesPc = (w & (1u << 20)) && rd == 15;
        return;
    case 4:
        insn->cls = BLOCK;
        insn->registers = bitCount(w & 0xFFFF);
        insn->writesPc = (w & (1u << 20)) && (w & 0x8000);
        return;
    case 5:
        insn->cls = BRANCH;
        insn->writesPc = 1;
        return;
    default:
        return;
    }
}

static void core(double cycles) {
    now += cycles;
    coreCycles += cycles;
}

/* Entries the SDRAM has written by now leave the buffer. */
static void drainWritten(void) {
    while (entries > 0 && entryDone[0] <= now) {
        bufferWords -= entryWords[0];
        for (int i = 1; i < entries; ++i) {
            entryStart[i - 1] = entryStart[i];
            entryDone[i - 1] = entryDone[i];
            entryWords[i - 1] = entryWords[i];
        }
        --entries;
    }
}

/* WORDS more for SDRAM, as a new entry or, for the next word of the same STM, added to the last. */
static void buffer(int words, int sameEntry) {
    drainWritten();
    if (sameEntry && entries > 0 && bufferWords + words <= BUFFER_WORDS) {
        entryWords[entries - 1] += words;
        bufferWords += words;
        memoryFree += words * wordCycles;
        entryDone[entries - 1] = memoryFree;
        return;
    }
    while (entries == BUFFER_ADDRESSES || bufferWords + words > BUFFER_WORDS) {
        bufferWait += entryDone[0] - now;
        now = entryDone[0];
        drainWritten();
    }
    const double start = memoryFree > now ? memoryFree : now;
    memoryFree = start + entryCycles + words * wordCycles;
    ++bufferEntries;
    entryStart[entries] = start;
    entryDone[entries] = memoryFree;
    entryWords[entries] = words;
    bufferWords += words;
    ++entries;
}

/* An access that bypasses the write buffer waits for it to be written first. */
static void waitForTheBuffer(void) {
    if (memoryFree > now) {
        bufferWait += memoryFree - now;
        now = memoryFree;
    }
    drainWritten();
}

/* A read from SDRAM, the core halted meanwhile: after the whole write buffer, or (drain=bus) after
 * the entry SDRAM is writing, the entries behind it then written after the read. */
static void readMemory(double cycles) {
    if (fillDrainsAll) {
        waitForTheBuffer();
        now += cycles;
        fillWait += cycles;
        return;
    }
    drainWritten();
    int first = 0;
    if (entries > 0 && entryStart[0] <= now) {
        bufferWait += entryDone[0] - now;
        now = entryDone[0];
        first = 1;
    }
    const double start = now;
    now += cycles;
    fillWait += cycles;
    for (int i = first; i < entries; ++i) {
        const double late = entryStart[i] < now ? now - entryStart[i] : 0;
        entryStart[i] += late;
        entryDone[i] += late;
    }
    memoryFree = entries > first ? entryDone[entries - 1] : (memoryFree > start ? memoryFree + cycles : now);
}

/* Transfers of data on the bus for an access of BYTES. */
static int beatsFor(uint64_t bytes) {
    const uint64_t width = (uint64_t)busBits / 8;
    return (int)((bytes + width - 1) / width);
}

/* A store to the screen, the core halted until SDRAM has taken it: the next word of the same STM
 * goes on in the same burst. */
static void writeUnbuffered(uint64_t address, uint64_t bytes, int sameBurst) {
    const uint64_t row = address >> ROW_SHIFT;
    double cycles = beatsFor(bytes) * beatCycles;
    if (!sameBurst) {
        waitForTheBuffer();
        cycles += screenCycles;
    }
    if (row != lastScreenRow) {
        screenRows++;
        cycles += rowCycles;
        lastScreenRow = row;
    }
    now += cycles;
    memoryFree = now;
    screenWait += cycles;
}

/* The data cache's next victim in a set: its random replacement, a 32-bit xorshift. */
static int randomWay(void) {
    randomState ^= randomState << 13;
    randomState ^= randomState >> 17;
    randomState ^= randomState << 5;
    return (int)(randomState % WAYS);
}

/* Looks the address up in the data cache; a read miss allocates, evicting at random. */
static void cacheAccess(uint64_t address, int isStore, uint64_t bytes, int sameStore) {
    const uint64_t line = address >> LINE_SHIFT;
    const int set = (int)(line % SETS);
    const uint64_t tag = line / SETS;
    for (int way = 0; way < WAYS; ++way) {
        if (valid[set][way] && tags[set][way] == tag) {
            dirty[set][way] |= (unsigned char)isStore;
            return;
        }
    }
    if (isStore) {
        storeMissBytes += bytes;
        buffer(1, sameStore);
        return;
    }
    lineFills++;
    int way = 0;
    while (way < WAYS && valid[set][way]) {
        ++way;
    }
    if (way == WAYS) {
        way = randomWay();
    }
    if (valid[set][way] && dirty[set][way]) {
        writeBacks++;
        buffer(LINE_WORDS, 0);
    }
    readMemory(fillCycles);
    valid[set][way] = 1;
    dirty[set][way] = 0;
    tags[set][way] = tag;
}

/* What an instruction costs beyond the 1 cycle its block counted, once it is seen to run. */
static void extraCycles(const struct Insn* insn) {
    const uint64_t each = accessesPerRun(insn);
    const int first = insn->accesses % each == 0;
    if (insn->cls == BLOCK) {
        core(first ? (each == 1 ? 1 : 0) : 1);
    } else if (first && insn->nextUsesResult) {
        core(insn->cls == LOAD_WORD ? 1 : 2);
    } else if (first && insn->cls == SWAP) {
        core(1);
    }
}

/* The running block's base cycles up to where INSN starts: an access is timed where it is made. */
static void reach(const struct Insn* insn) {
    if (insn->offset > issued) {
        core((double)(insn->offset - issued));
        issued = insn->offset;
    }
}

static void onMemory(unsigned int cpu, qemu_plugin_meminfo_t info, uint64_t address, void* data) {
    (void)cpu;
    struct Insn* insn = data;
    reach(insn);
    const uint64_t bytes = UINT64_C(1) << qemu_plugin_mem_size_shift(info);
    const int isStore = qemu_plugin_mem_is_store(info);
    extraCycles(insn);
    insn->accesses++;
    if (isStore) {
        stores++;
        storeBytes += bytes;
    } else {
        loads++;
        loadBytes += bytes;
    }
    const int firstOfRun = (insn->accesses - 1) % accessesPerRun(insn) == 0;
    const int sameStore = isStore && !firstOfRun && insn == lastStore && insn->cls == BLOCK &&
                          address == lastStoreAddress + 4;
    lastStore = isStore ? insn : NULL;
    lastStoreAddress = address;
    if (address >= screenStart && address < screenEnd) {
        if (isStore) {
            screenStores++;
            screenStoreBytes += bytes;
            if (insn->cls == BLOCK) {
                if (firstOfRun) {
                    screenStm[insn->registers > MAX_BURST ? MAX_BURST : insn->registers]++;
                }
            } else {
                *(bytes == 1 ? &screenStrb : bytes == 2 ? &screenStrh : &screenStr) += 1;
            }
            writeUnbuffered(address, bytes, sameStore);
        } else {
            screenLoads++;
            screenLoadBytes += bytes;
            readMemory(screenCycles + 2 * beatCycles + beatsFor(bytes) * beatCycles);
        }
        return;
    }
    cacheAccess(address, isStore, bytes, sameStore);
}

/* The block that runs now tells whether the last one's final instruction jumped. */
static void onBlock(unsigned int cpu, void* data) {
    (void)cpu;
    struct Block* block = data;
    block->executions++;
    if (previous) {
        core((double)(previous->cycles - issued));
        if (block->start != previous->fallThrough) {
            previous->taken++;
            core(2);
        }
    }
    previous = block;
    issued = 0;
}

static void onTranslation(qemu_plugin_id_t id, struct qemu_plugin_tb* tb) {
    (void)id;
    struct Block* block = calloc(1, sizeof *block);
    block->count = qemu_plugin_tb_n_insns(tb);
    block->insns = calloc(block->count, sizeof *block->insns);
    block->start = qemu_plugin_tb_vaddr(tb);
    for (size_t i = 0; i < block->count; ++i) {
        struct qemu_plugin_insn* handle = qemu_plugin_tb_get_insn(tb, i);
        struct Insn* insn = &block->insns[i];
        memcpy(&insn->word, qemu_plugin_insn_data(handle), sizeof insn->word);
        classify(insn->word, insn);
        insn->own = isOwn(qemu_plugin_insn_vaddr(handle));
        if (i + 1 == block->count) {
            block->fallThrough = qemu_plugin_insn_vaddr(handle) + qemu_plugin_insn_size(handle);
        }
        qemu_plugin_register_vcpu_mem_cb(handle, onMemory, QEMU_PLUGIN_CB_NO_REGS, QEMU_PLUGIN_MEM_RW, insn);
    }
    for (size_t i = 0; i < block->count; ++i) {
        struct Insn* insn = &block->insns[i];
        if (i + 1 < block->count && (insn->cls == LOAD_WORD || insn->cls == LOAD_BYTE_HALF)) {
            insn->nextUsesResult = (readsRegisters(block->insns[i + 1].word) >> ((insn->word >> 12) & 15)) & 1;
        }
        /* 1 for any instruction; the rest once it is seen to run, or its jump to be taken. */
        insn->offset = block->cycles;
        block->cycles += 1;
        block->cycles += insn->cls == DATA_SHIFT_BY_REG ? 1
                       : insn->cls == MULTIPLY ? 1 + MULTIPLIER_CYCLES
                       : insn->cls == MULTIPLY_LONG ? 2 + MULTIPLIER_CYCLES : 0;
    }
    block->next = blocks;
    blocks = block;
    qemu_plugin_register_vcpu_tb_exec_cb(tb, onBlock, QEMU_PLUGIN_CB_NO_REGS, block);
}

/* The program writes its screen to no file to name it. */
static void onSyscall(qemu_plugin_id_t id, unsigned int cpu, int64_t num, uint64_t a1, uint64_t a2, uint64_t a3,
                      uint64_t a4, uint64_t a5, uint64_t a6, uint64_t a7, uint64_t a8) {
    (void)id, (void)cpu, (void)a4, (void)a5, (void)a6, (void)a7, (void)a8;
    if ((num & 0xFFFFF) == NR_WRITE && (uint32_t)a1 == UINT32_MAX) {
        screenStart = (uint32_t)a2;
        screenEnd = screenStart + (uint32_t)a3;
    }
}

static void onExit(qemu_plugin_id_t id, void* data) {
    (void)id;
    (void)data;
    if (previous) {
        core((double)(previous->cycles - issued));
        previous = NULL;
    }
    static const char* const names[CLASSES] = {"data", "data_shift_by_register", "multiply", "multiply_long",
                                              "load_word", "load_byte_half", "store", "block", "swap", "branch",
                                              "other"};
    uint64_t executed[CLASSES] = {0}, instructions = 0, own = 0, skipped = 0, taken = 0, notTaken = 0;
    uint64_t blockRegisters = 0, singleBlocks = 0, loadUseWord = 0, loadUseByteHalf = 0, pcWrites = 0;
    for (const struct Block* b = blocks; b; b = b->next) {
        for (size_t i = 0; i < b->count; ++i) {
            const struct Insn* insn = &b->insns[i];
            const uint64_t runs = b->executions;
            instructions += runs;
            own += insn->own ? runs : 0;
            uint64_t done = runs;
            if (insn->cls == LOAD_WORD || insn->cls == LOAD_BYTE_HALF || insn->cls == STORE || insn->cls == BLOCK ||
                insn->cls == SWAP) {
                /* A memory instruction whose condition failed made no access and took 1 cycle. */
                const uint64_t each = accessesPerRun(insn);
                done = insn->accesses / each;
                skipped += runs - done;
                if (insn->cls == BLOCK) {
                    blockRegisters += done * each;
                    singleBlocks += each == 1 ? done : 0;
                }
                if (insn->nextUsesResult) {
                    *(insn->cls == LOAD_WORD ? &loadUseWord : &loadUseByteHalf) += done;
                }
            }
            executed[insn->cls] += done;
            if (i + 1 == b->count && insn->writesPc) {
                /* The jump, taken or not, ends its block. */
                const uint64_t jumped = b->taken < done ? b->taken : done;
                if (insn->cls == BRANCH) {
                    taken += jumped;
                    notTaken += runs - jumped;
                } else {
                    pcWrites += jumped;
                }
            }
        }
    }
    /* The code run at least hotRuns times, in the instruction cache's 32-byte lines. */
    static unsigned char hotLine[CODE_LINES];
    uint64_t hotLines = 0;
    for (const struct Block* b = blocks; hotRuns && b; b = b->next) {
        if (b->executions < hotRuns) {
            continue;
        }
        for (uint64_t line = b->start >> LINE_SHIFT; line <= (b->start + 4 * b->count - 1) >> LINE_SHIFT; ++line) {
            const uint64_t slot = line % CODE_LINES;
            hotLines += !hotLine[slot];
            hotLine[slot] = 1;
        }
    }
    FILE* out = fopen(outPath, "w");
    if (!out) {
        return;
    }
    fprintf(out, "instructions %" PRIu64 "\nown_instructions %" PRIu64 "\n", instructions, own);
    for (int c = 0; c < CLASSES; ++c) {
        if (c != BRANCH) {
            fprintf(out, "%s %" PRIu64 "\n", names[c], executed[c]);
        }
    }
    fprintf(out,
            "block_registers %" PRIu64 "\nblock_single %" PRIu64 "\nload_use_word %" PRIu64
            "\nload_use_byte_half %" PRIu64 "\nbranch_taken %" PRIu64 "\nbranch_not_taken %" PRIu64
            "\npc_writes %" PRIu64 "\nskipped_memory %" PRIu64 "\n",
            blockRegisters, singleBlocks, loadUseWord, loadUseByteHalf, taken, notTaken, pcWrites, skipped);
    fprintf(out,
            "core_cycles %.0f\nfill_wait_cycles %.0f\nbuffer_wait_cycles %.0f\nscreen_wait_cycles %.0f\ncycles %.0f\n",
            coreCycles, fillWait, bufferWait, screenWait, now);
    fprintf(out,
            "loads %" PRIu64 "\nstores %" PRIu64 "\nload_bytes %" PRIu64 "\nstore_bytes %" PRIu64
            "\nscreen_loads %" PRIu64 "\nscreen_stores %" PRIu64 "\nscreen_load_bytes %" PRIu64
            "\nscreen_store_bytes %" PRIu64 "\nline_fills %" PRIu64 "\nstore_miss_bytes %" PRIu64
            "\nwrite_backs %" PRIu64 "\n",
            loads, stores, loadBytes, storeBytes, screenLoads, screenStores, screenLoadBytes, screenStoreBytes,
            lineFills, storeMissBytes, writeBacks);
    fprintf(out,
            "buffer_entries %" PRIu64 "\nscreen_strb %" PRIu64 "\nscreen_strh %" PRIu64 "\nscreen_str %" PRIu64
            "\nscreen_rows %" PRIu64 "\nhot_code_lines %" PRIu64 "\n",
            bufferEntries, screenStrb, screenStrh, screenStr, screenRows, hotLines);
    for (int n = 1; n <= MAX_BURST; ++n) {
        fprintf(out, "screen_stm_%d %" PRIu64 "\n", n, screenStm[n]);
    }
    fclose(out);
}

static int readRanges(const char* path) {
    FILE* in = fopen(path, "r");
    if (!in) {
        return -1;
    }
    uint64_t start, end;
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
        } else if (strncmp(argv[i], "fill=", 5) == 0) {
            fillCycles = atof(argv[i] + 5);
        } else if (strncmp(argv[i], "word=", 5) == 0) {
            wordCycles = atof(argv[i] + 5);
        } else if (strncmp(argv[i], "entry=", 6) == 0) {
            entryCycles = atof(argv[i] + 6);
        } else if (strncmp(argv[i], "screen=", 7) == 0) {
            screenCycles = atof(argv[i] + 7);
        } else if (strncmp(argv[i], "beat=", 5) == 0) {
            beatCycles = atof(argv[i] + 5);
        } else if (strncmp(argv[i], "row=", 4) == 0) {
            rowCycles = atof(argv[i] + 4);
        } else if (strncmp(argv[i], "drain=", 6) == 0) {
            if (strcmp(argv[i] + 6, "all") != 0 && strcmp(argv[i] + 6, "bus") != 0) {
                fprintf(stderr, "count_plugin: drain=%s: give all or bus\n", argv[i] + 6);
                return -1;
            }
            fillDrainsAll = strcmp(argv[i] + 6, "all") == 0;
        } else if (strncmp(argv[i], "bus=", 4) == 0) {
            busBits = atoi(argv[i] + 4);
            if (busBits != 16 && busBits != 32) {
                fprintf(stderr, "count_plugin: bus=%s: give 16 or 32\n", argv[i] + 4);
                return -1;
            }
        } else if (strncmp(argv[i], "seed=", 5) == 0) {
            randomState = (uint32_t)strtoul(argv[i] + 5, NULL, 10);
            if (!randomState) {
                fprintf(stderr, "count_plugin: seed=0: give a seed from 1\n");
                return -1;
            }
        } else if (strncmp(argv[i], "hot=", 4) == 0) {
            hotRuns = strtoull(argv[i] + 4, NULL, 10);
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
    if (!outPath[0]) {
        fprintf(stderr, "count_plugin: no out=FILE\n");
        return -1;
    }
    qemu_plugin_register_vcpu_tb_trans_cb(id, onTranslation);
    qemu_plugin_register_vcpu_syscall_cb(id, onSyscall);
    qemu_plugin_register_atexit_cb(id, onExit, NULL);
    return 0;
}
