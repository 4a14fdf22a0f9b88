/* The C ABI between the Rust proc-macro crate and the C++ core. The buffer
 * format is described in src/bridge/FORMAT.md. Every function is noexcept
 * and safe to call from any thread; the core keeps no state between calls. */
#ifndef MORVANE_BRIDGE_ABI_H
#define MORVANE_BRIDGE_ABI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
#define MORVANE_NOEXCEPT noexcept
extern "C" {
#else
#define MORVANE_NOEXCEPT
#endif

/* Return codes. With MORVANE_V1_OK, *out and *out_len hold a result buffer
 * that the caller releases with morvane_v1_free; otherwise *out is null. */
#define MORVANE_V1_OK 0
#define MORVANE_V1_NO_RESULT 1

/* Expands one call of the attribute: `input` holds the argument and item
 * streams, the result the replacement tokens. */
int morvane_v1_expand(const uint8_t* input, size_t len, uint8_t** out, size_t* out_len) MORVANE_NOEXCEPT;

/* Releases a buffer returned by this library. */
void morvane_v1_free(uint8_t* buf, size_t len) MORVANE_NOEXCEPT;

#ifdef MORVANE_BRIDGE_TEST
/* Test entries for the bridge itself, one mode per entry of this table; built
 * only with MORVANE_BRIDGE_TEST defined. */
#define MORVANE_V1_TEST_ECHO 0      /* the item as received */
#define MORVANE_V1_TEST_SHALLOW 1   /* the item, top-level tokens rebuilt */
#define MORVANE_V1_TEST_FRESH 2     /* the item, every token rebuilt */
#define MORVANE_V1_TEST_ERROR 3     /* an error at each item identifier named by the argument */
#define MORVANE_V1_TEST_THROW 4     /* a C++ exception */
#define MORVANE_V1_TEST_MALFORMED 5 /* a malformed result, of the kind named by the argument */
#define MORVANE_V1_TEST_LITERAL 6   /* the item, its first literal replaced by the argument's text */
#define MORVANE_V1_TEST_RUN 7       /* in place of the item, the first of the runs the argument's text holds */
int morvane_v1_test(uint32_t mode, const uint8_t* input, size_t len, uint8_t** out,
                    size_t* out_len) MORVANE_NOEXCEPT;
#endif

#ifdef __cplusplus
}
#endif

#endif
