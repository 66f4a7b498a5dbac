/* The C interface of libmsc.so, our stand-in for the vendor speech SDK that the service's
 * engine 0 loads by name at run time. Six calls: log in, open a recognition session, write
 * audio (a 44-byte WAVE header first, then 16 kHz 16-bit mono PCM), fetch results, end the
 * session, log out. Every int result and every `error` out-value is 0 on success or one of
 * the MSC_ERROR_ codes below. */
#ifndef STANDINS_MSC_MSC_API_H
#define STANDINS_MSC_MSC_API_H

#ifndef MSC_API
#define MSC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* `audio_status` of QISRAudioWrite. */
enum {
  MSC_AUDIO_FIRST = 1, /* taken as MSC_AUDIO_MORE */
  MSC_AUDIO_MORE = 2,  /* more audio follows */
  MSC_AUDIO_LAST = 4   /* last write of the session; `data` may be null with `length` 0 */
};

/* `endpoint_status` out-value of QISRAudioWrite. */
enum {
  MSC_ENDPOINT_WAITING = 0,   /* no speech yet */
  MSC_ENDPOINT_IN_SPEECH = 1, /* speech has begun and not ended */
  MSC_ENDPOINT_FINISHED = 3   /* the speaker has finished; later audio is ignored */
};

/* `recognition_status` out-value of QISRAudioWrite and QISRGetResult. */
enum {
  MSC_RESULT_READY = 0,   /* a result piece can be fetched (or more pieces follow) */
  MSC_RESULT_NONE = 2,    /* nothing to fetch yet */
  MSC_RESULT_COMPLETE = 5 /* the session's last piece has been handed out */
};

enum {
  MSC_OK = 0,
  MSC_ERROR_INVALID_ARGUMENT = 20001,  /* a null out-pointer, or null data with a length */
  MSC_ERROR_NOT_LOGGED_IN = 20002,     /* no login active */
  MSC_ERROR_LOGIN_TEXT = 20003,        /* login text malformed, unknown or missing key */
  MSC_ERROR_APPID_REFUSED = 20004,     /* app id not the expected one or not the one logged in */
  MSC_ERROR_SESSION_PARAMS = 20005,    /* session parameters malformed, wrong or incomplete */
  MSC_ERROR_INVALID_SESSION = 20006,   /* unknown or ended session id */
  MSC_ERROR_TOO_MANY_SESSIONS = 20007, /* 64 sessions are open */
  MSC_ERROR_AUDIO_STATUS = 20008,      /* audio status other than 1, 2 or 4 */
  MSC_ERROR_WAVE_HEADER = 20009,       /* the session's first 44 bytes are not the header */
  MSC_ERROR_AUDIO_AFTER_LAST = 20010,  /* a write after the last write */
  MSC_ERROR_RESULT_TIMEOUT = 20011,    /* fetched too often with nothing to come */
  MSC_ERROR_INTERNAL = 20098,          /* out of memory or a failed text conversion */
  MSC_ERROR_BAD_SWITCH = 20099         /* a test switch or setting cannot be read */
};

/* Logs in with a text of the form "appid = <8 digits>, work_dir = <folder>". `user` and
 * `password` are not used. Logins are counted; each needs its MSPLogout. */
MSC_API int MSPLogin(const char *user, const char *password, const char *login_text);

/* Opens a session. `grammar` must be null or empty. `params` lists, in any order,
 * "sub = iat, domain = iat, language = zh_ch, accent = mandarin, sample_rate = 16000,
 * result_type = plain, result_encoding = gb2312". Answers the session id, valid as a text
 * for the life of the process, or null with `*error` set. `error` may be null. */
MSC_API const char *QISRSessionBegin(const char *grammar, const char *params, int *error);

/* Writes audio of the session: its first 44 bytes must be the WAVE header (RIFF, PCM,
 * 1 channel, 16000 Hz, 32000 bytes/s, block 2, 16 bits; size fields not checked). Sets the
 * end-point and recognition status on success; on failure both stay as they were. */
MSC_API int QISRAudioWrite(const char *session_id, const void *data, unsigned int length,
                           int audio_status, int *endpoint_status, int *recognition_status);

/* Hands out the next result piece: plain text in code page 936, zero-terminated, valid until
 * the next QISRGetResult or QISRSessionEnd of the session; null when there is none (or on
 * error). Sets `*recognition_status`. `wait_ms` is not used; `error` may be null. */
MSC_API const char *QISRGetResult(const char *session_id, int *recognition_status, int wait_ms,
                                  int *error);

/* Ends the session; its id is refused from then on. `hint` is not used. */
MSC_API int QISRSessionEnd(const char *session_id, const char *hint);

/* Ends one login; the last one also ends every open session. */
MSC_API int MSPLogout(void);

/* For callers that bind the calls at run time with dlsym. */
typedef int (*MscLoginFn)(const char *, const char *, const char *);
typedef const char *(*MscSessionBeginFn)(const char *, const char *, int *);
typedef int (*MscAudioWriteFn)(const char *, const void *, unsigned int, int, int *, int *);
typedef const char *(*MscGetResultFn)(const char *, int *, int, int *);
typedef int (*MscSessionEndFn)(const char *, const char *);
typedef int (*MscLogoutFn)(void);

#ifdef __cplusplus
}
#endif

#endif /* STANDINS_MSC_MSC_API_H */
