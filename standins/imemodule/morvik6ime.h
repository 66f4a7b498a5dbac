/* The input method module's interface as the theme editor uses it: it fills the caller's
 * configuration record with the input method's current configuration and draws a status
 * bar and a composition window from such a record into two caller-owned pixel surfaces.
 *
 * The record is 39,488 bytes, little-endian, laid out by the input method (the editor's
 * TIMConfigRecord). Both functions may be called from any one thread at a time; they keep
 * no state between calls. Neither ends the process nor lets an exception escape. */
#ifndef MORVIK6IME_H
#define MORVIK6IME_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define MORVIK_IME_RECORD_SIZE 39488

#if defined(__GNUC__)
#define MORVIK_IME_API __attribute__((visibility("default")))
#else
#define MORVIK_IME_API
#endif

/* A drawing surface: height rows of width 32-bit pixels, each 0xAARRGGBB with
 * premultiplied alpha in the machine's byte order (Qt's ARGB32_Premultiplied), rows stride
 * bytes apart. The module draws over what the surface holds and clips to its size. */
typedef struct MorvikImeSurface {
  uint32_t *pixels;
  int32_t width;
  int32_t height;
  int32_t stride;
} MorvikImeSurface;

/* Fills *record. When the environment variable MORVIK_IMCONFIG names a file, the record is
 * that file's 39,488 bytes; a file of another size, or one that cannot be read, is refused
 * with a message on standard error and the record is left as it was. Otherwise the record
 * is the module's default configuration, whose current theme is 默认主题. */
MORVIK_IME_API void LoadConfig(void *record);

/* Draws the status bar demo into *status and the composition window demo into
 * *composition from the record's theme fields, and stores the pixel size of each drawing
 * in the four outputs (the drawing may be larger than its surface; it is clipped). expand
 * asks for the expanded composition window, vertical for the vertical one (else
 * horizontal), guides for auxiliary lines; each is 0 or 1. A null surface is not drawn; a
 * null output is not written. When MORVIK_DEMO_DUMP names a file, each call replaces it
 * (atomically) with the record received followed by expand, vertical and guides as three
 * little-endian 32-bit integers. */
MORVIK_IME_API void PaintDemoWindow(void *record, MorvikImeSurface *status,
                                    MorvikImeSurface *composition, int32_t *statusWidth,
                                    int32_t *statusHeight, int32_t *compositionWidth,
                                    int32_t *compositionHeight, int32_t expand, int32_t vertical,
                                    int32_t guides);

#ifdef __cplusplus
}
#endif

#endif /* MORVIK6IME_H */
