// A packfile over bytes in memory, for load_tga_pf: the library has packfiles over files and over
// callbacks (pack_fopen_vtable), not over a buffer.
#include "tga_load.h"

#include <string.h>

namespace {

// The read position over borrowed bytes: at never passes size, since getc moves it only while at <
// size, read takes at most what is left, and seek refuses to go past the end.
struct Reader {
    const unsigned char* data;
    size_t size;
    size_t at;
};

int readerClose(void*) { return 0; }

int readerGetc(void* userdata) {
    Reader* r = static_cast<Reader*>(userdata);
    return r->at < r->size ? r->data[r->at++] : EOF;
}

// Steps back over the byte just read rather than storing C, so it holds only when C is that byte;
// at the start or for EOF nothing moves and EOF is returned.
int readerUngetc(int c, void* userdata) {
    Reader* r = static_cast<Reader*>(userdata);
    if (r->at == 0 || c == EOF) {
        return EOF;
    }
    --r->at;
    return c;
}

// N is clamped to what is left: a negative N reads nothing, and with 10 bytes left an N of 100
// reads 10 and returns 10.
long readerRead(void* p, long n, void* userdata) {
    Reader* r = static_cast<Reader*>(userdata);
    const size_t left = r->size - r->at;
    const size_t count = n < 0 ? 0 : static_cast<size_t>(n) < left ? static_cast<size_t>(n) : left;
    memcpy(p, r->data + r->at, count);
    r->at += count;
    return static_cast<long>(count);
}

int readerPutc(int, void*) { return EOF; }

long readerWrite(AL_CONST void*, long, void*) { return 0; }

// Only forward from the position: a negative offset or one past the end returns -1 and leaves the
// position as it was.
int readerSeek(void* userdata, int offset) {
    Reader* r = static_cast<Reader*>(userdata);
    if (offset < 0 || static_cast<size_t>(offset) > r->size - r->at) {
        return -1;
    }
    r->at += static_cast<size_t>(offset);
    return 0;
}

int readerEof(void* userdata) {
    const Reader* r = static_cast<const Reader*>(userdata);
    return r->at >= r->size;
}

int readerError(void*) { return 0; }

const PACKFILE_VTABLE READER = {readerClose, readerGetc, readerUngetc, readerRead, readerPutc,
                                readerWrite, readerSeek, readerEof, readerError};

} // namespace

// The reader lives on this stack frame, so the packfile is closed before returning and never
// outlives it.
BITMAP* loadCheckedTga(const TgaBytes& bytes) {
    Reader reader = {bytes.data, bytes.size, 0};
    PACKFILE* file = pack_fopen_vtable(&READER, &reader);
    if (!file) {
        return NULL;
    }
    BITMAP* image = load_tga_pf(file, NULL);
    pack_fclose(file);
    return image;
}
