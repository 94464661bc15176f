// Reads a WAV file the game's own way, as editors save them, and converts it to what the library's
// mixer plays. The library's own loader takes 8 and 16-bit PCM only, says nothing of why it refuses
// a file, and loses its way at a chunk of odd size.
#ifndef CHARGE_WAV_LOAD_H
#define CHARGE_WAV_LOAD_H

#include <allegro.h>
#include <stddef.h>

enum {
    WAV_LOWEST_RATE = 8000,
    WAV_HIGHEST_RATE = 96000,
    WAV_MOST_CHANNELS = 2,
    // The sound as the library holds it, at most: over three minutes of 16-bit stereo at 44,100 Hz.
    WAV_MOST_BYTES = 32 * 1024 * 1024
};

// NULL and the sound in *SOUND when the game plays the file, else why not (in the caller's buffer)
// and *SOUND NULL. Taken: integer PCM of 8, 16, 24 or 32 bits and 32-bit float, plain or
// WAVE_FORMAT_EXTENSIBLE, mono or stereo, at WAV_LOWEST_RATE to WAV_HIGHEST_RATE; played as 8-bit
// (from 8-bit) or 16-bit PCM at the file's own rate, which the mixer resamples as it plays.
// *CONVERT, for a file sox can turn into one the game plays, is what to give sox after the file's
// name (for example "-b 16"); NULL when there is nothing to convert (a missing file, a FIFO).
const char* loadWavFile(const char* path, SAMPLE** sound, const char** convert, char* why, size_t whySize);

#endif
