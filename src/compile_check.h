// The one compile-time assertion the game's C++98 has: an array of negative size stops the build.
#ifndef CHARGE_COMPILE_CHECK_H
#define CHARGE_COMPILE_CHECK_H

#define CHARGE_COMPILE_CHECK(condition, name) typedef char name[(condition) ? 1 : -1]

#endif
