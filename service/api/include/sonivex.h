/* In-process API of the speech recognition service, exported by libsonivex.so.
 *
 * A program that loads the library lists the microphones, opens a microphone with its
 * engines and receives every result through a callback of its own (ASROpen ... ASRClose),
 * or drives one engine directly with audio it supplies (ASRXXOpen ... ASRXXClose). The
 * service's own pipes, device table and hot words are not touched.
 *
 * Handles are signed 64-bit values, 0 for none. A handle stays valid from the open that
 * answered it to the matching close; a handle must not be closed while another thread
 * still uses it, and must not be used after its close. Every function answers -1 for a
 * handle of 0, and also for a handle that no open of this library answered (or that was
 * closed already).
 *
 * Texts: device names, roles and result texts are in code page 936 (GBK), as in the
 * service's settings files and pipe lines; host names are ASCII; recording paths are file
 * names as the file system has them (UTF-8).
 *
 * Error reports that the service writes to its result pipe (no microphone, a ring overrun,
 * a voice too quiet, a lost connection) are not written in-process, since there is no pipe;
 * a capture device that ends by itself, and a cloud engine that loses its server, end the
 * calling process as they end the service.
 */
#ifndef SONIVEX_H
#define SONIVEX_H

#include <stdint.h>

#if defined(__GNUC__)
#define SONIVEX_API __attribute__((visibility("default")))
#else
#define SONIVEX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* How a device opened with ASROpen hands over each result: the device handle ASROpen
 * answered, the channel code (100 mono, 101 left, 102 right), the current speaker id (see
 * ASR_OPT_SPEAKER_ID; 0 until set), the recording's path (empty when nothing is recorded),
 * the result text (NUL-terminated) and its length in bytes. Called on the device's
 * recognition threads (or the cloud engine's own thread) while the device is open; the two
 * texts are valid during the call only. The answer is ignored. */
typedef int (*ASRResultCallback)(int64_t deviceHandle, int channelCode, uint16_t speakerId,
                                 const char *soundPath, const char *text, int textLen);

/* Channel codes of ASRResultCallback. */
#define ASR_CHANNEL_MONO 100
#define ASR_CHANNEL_LEFT 101
#define ASR_CHANNEL_RIGHT 102

/* ASRSetOpt's option: the current speaker id, value a uint16_t; it reaches the first (mono
 * or left) engine of the device. Other options are accepted and ignored. */
#define ASR_OPT_SPEAKER_ID 100

/* Device types of ASROpen (asrType): the engine kind and the channel layout. */
#define ASR_TYPE_XUNFEI_MONO 1
#define ASR_TYPE_XUNFEI_STEREO 2
#define ASR_TYPE_CLIENT_MONO 3
#define ASR_TYPE_CLIENT_STEREO 4
#define ASR_TYPE_CLOUD_MONO 5
#define ASR_TYPE_CLOUD_STEREO 6

/* Engine kinds of ASRXXOpen. */
#define ASR_ENGINE_XUNFEI 1 /* the iFlytek SDK (libmsc.so) */
#define ASR_ENGINE_CLIENT 2 /* the recognition client library (libQalvo_SDK.so) */
#define ASR_ENGINE_CLOUD 3  /* the cloud real-time SDK (librealTimeSdk.so) */

/* The number of capture devices (microphones) the system lists now; 0 without any. */
SONIVEX_API int ASRGetDeviceCount(void);

/* Copies the name of capture device `deviceIndex` (0 .. count - 1) into name, which has room
 * for 32 bytes: at most 31 bytes of the name, never a split character, and a NUL. Answers 1;
 * for an index the system does not list, copies an empty name and answers -1 (-1 without
 * copying for a null name). */
SONIVEX_API int ASRGetDeviceName(int deviceIndex, char *name);

/* Opens capture device `deviceIndex` with the engines of device type asrType (see
 * ASR_TYPE_*) and starts recognising: a mono device has one engine with role `roles`, a
 * stereo device a left and a right engine with roles "LEFT$RIGHT". Each role's audio is
 * recorded as MP3 in the service's audio folder. host and port name the engine's server
 * (the client library's recogniser, or the cloud host). Results go to callback (none when
 * it is null). Answers the device handle, or 0 when the device cannot be opened. */
SONIVEX_API int64_t ASROpen(int asrType, int deviceIndex, char *roles, char *host, int port,
                            ASRResultCallback callback);

/* Sets an option of an open device (see ASR_OPT_SPEAKER_ID); value points to `length`
 * bytes. 1, or -1 for a handle of 0 or a device that is not open. */
SONIVEX_API int ASRSetOpt(int64_t deviceHandle, int option, void *value, int length);

/* Stops the device's capture and engines, closes its recordings and frees the device. 1, or
 * -1 for a handle of 0 or a device that is not open. */
SONIVEX_API int ASRClose(int64_t deviceHandle);

/* Creates one engine of kind engineKind (see ASR_ENGINE_*) for host and port, and opens it
 * without a callback. The engine is never started: it records nothing and recognises only
 * the audio given to ASRXXSRRun. Answers the engine handle, 0 when the engine cannot be
 * created or opened, or -1 for a kind other than 1 to 3. */
SONIVEX_API int64_t ASRXXOpen(int engineKind, char *host, int port);

/* Recognises `length` bytes of 16 kHz 16-bit mono PCM at data, a block of any size; data
 * null ends the current utterance (iFlytek) or the stream (client library).
 *
 * outBuf and outLen: set *outLen to the capacity of outBuf in bytes before the call; the
 * engine's results for this block are copied into outBuf, never more than that capacity,
 * and *outLen becomes the number of bytes written. Without outBuf, without outLen, or with
 * *outLen of 0 or less on entry, nothing is copied and *outLen (when given) becomes 0.
 *   iFlytek: the result texts, concatenated without separators or NUL; a text that does not
 *     fit is cut at a character, and nothing after it is copied.
 *   client library: each partial result line followed by its NUL and one more zero byte
 *     (final lines are not handed out here); with data null, the remaining sentence texts in
 *     the same way. A line that does not fit whole, with its two zero bytes, is left out,
 *     and so is everything after it.
 *   cloud: nothing; *outLen is left as it is (cloud results arrive only through a callback,
 *     and an engine of ASRXXOpen has none).
 * Answers the engine's result (1, or -1 when the engine refused the audio), or -1 for a
 * handle of 0 or an engine that is not open, leaving *outLen as it is. */
SONIVEX_API int ASRXXSRRun(int64_t engineHandle, void *data, int length, void *outBuf, int *outLen);

/* Closes the engine (ending its session with the recogniser) and frees it. The engine's
 * close result (1, or 0 or -1 when the close failed), or -1 for a handle of 0 or an engine
 * that is not open. */
SONIVEX_API int ASRXXClose(int64_t engineHandle);

#ifdef __cplusplus
}
#endif

#endif /* SONIVEX_H */
