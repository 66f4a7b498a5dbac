/* Recognition API shared by libTalvexProxy.so (tvx_proxy_ exports), libQalvo_SDK.so (Qalvo_
 * exports) and their callers.
 *
 * Plain C: every record is a flat struct of 32-bit ints, pointers and character arrays. All
 * records handed out by the API (capability items, the result record and everything under it) are
 * allocated and freed by the proxy; callers only read them between the call that hands them out
 * and the call that releases them.
 *
 * On LP64 a pointer is 8 bytes, so records holding pointers are larger (and padded) compared with
 * the 32-bit layout; the sizes asserted at the end of this file are this build's binary interface.
 */
#ifndef QALVO_SDK_H
#define QALVO_SDK_H

#include <stdint.h>

#if defined(__GNUC__)
/* With GCC or Clang the attribute keeps each declared function exported from the shared library,
   even when it is built with hidden default visibility; other compilers get an empty macro. */
#define QALVO_API __attribute__((visibility("default")))
#else
#define QALVO_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- error codes (sparse; numbers missing here are never produced) ---- */
typedef enum Qalvo_ErrorCode {
  /* The API functions return these as their int result, and 0 means success. qalvo_recognize
     treats every other value as a failure, except QALVO_ERR_STREAM_END from Qalvo_RecognizeStream. */
  QALVO_ERR_NONE = 0,
  /* ErrorAdvice reads this as an unreachable server when Qalvo_Init returns it, and as an unknown
     capability when Qalvo_SessionStart does. */
  QALVO_ERR_FAILED = 1,
  /* This is distinct from QALVO_ERR_UNSUPPORTED (100); tvx_proxy_SaveCompiledResource returns this
     one. */
  QALVO_ERR_NOT_SUPPORTED = 2,
  QALVO_ERR_NOT_INIT = 3,
  QALVO_ERR_ALREADY_INIT = 4,
  /* For this code and QALVO_ERR_LOAD_BACKEND, ErrorAdvice names the first unreadable file of the
     back end and the configuration under NIMBREL_HOME. */
  QALVO_ERR_ENGINE_LIST = 5,
  QALVO_ERR_CAPABILITY_NOT_FOUND = 6,
  QALVO_ERR_LOAD_BACKEND = 7,
  QALVO_ERR_SESSION_NOT_FOUND = 9,
  /* qalvo_recognize takes this from Qalvo_RecognizeStream as the end of the stream rather than a
     failure: it sends no further chunks, but still fetches a result the status word announces. */
  QALVO_ERR_STREAM_END = 12,
  QALVO_ERR_SERVER_RESPONSE = 13,
  QALVO_ERR_RESULT_NOT_FREED = 14,
  QALVO_ERR_NO_RESULT = 15,
  QALVO_ERR_NO_RESULT_TO_FREE = 16,
  QALVO_ERR_RESOURCE_FILE_EMPTY = 17,
  QALVO_ERR_RESOURCE_IN_USE = 18,
  QALVO_ERR_RESOURCE_NOT_FOUND = 19,
  QALVO_ERR_RESOURCE_NOT_ACTIVE = 20,
  QALVO_ERR_VERIFY_FAILED = 23,
  QALVO_ERR_OPEN_FILE = 24,
  QALVO_ERR_NO_MEMORY = 25,
  QALVO_ERR_SESSIONS_REMAIN = 29,
  QALVO_ERR_RESOURCES_REMAIN = 30,
  QALVO_ERR_RESOURCE_ACTIVE = 31,
  /* ErrorAdvice explains this as a closed connection, or as no whole reply arriving within
     reply_timeout. */
  QALVO_ERR_NETWORK = 32,
  /* Both codes concern NIMBREL_HOME; ErrorAdvice asks for --home when it is unset, and prints the
     required folder layout for either code. */
  QALVO_ERR_HOME_NOT_SET = 36,
  QALVO_ERR_HOME_INVALID = 37,
  QALVO_ERR_UNSUPPORTED = 100
} Qalvo_ErrorCode;

/* ---- engine types and capability keys ---- */
typedef enum Qalvo_EngineType {
  /* A result's nEngineType holds one of these and selects which union member of Qalvo_RecogResult
     to read; qalvo_recognize prints any other value as a bare engine type. */
  QALVO_ENGINE_FREETALK = 0,
  QALVO_ENGINE_GRAMMAR = 1,
  QALVO_ENGINE_KEYWORDSPOT = 2,
  QALVO_ENGINE_ANALYSIS = 3
} Qalvo_EngineType;

/* This equals the number of Qalvo_EngineType values, 0 to 3, and so the length of each key and
   name list below. */
#define QALVO_ENGINE_COUNT 4

/* Full capability keys and short names, index = Qalvo_EngineType. */
#define QALVO_CAPKEY_FREETALK "asr.cloud.freetalk"
/* ErrorAdvice tells users that --cap takes either a short name or an asr.cloud.<name> key;
   qalvo_recognize passes the value to Qalvo_SessionStart unchanged. */
#define QALVO_CAPKEY_GRAMMAR "asr.cloud.grammar"
#define QALVO_CAPKEY_KEYWORDSPOT "asr.cloud.keywordspot"
#define QALVO_CAPKEY_ANALYSIS "asr.cloud.analysis"
#define QALVO_SHORTNAME_FREETALK "freetalk"
#define QALVO_SHORTNAME_GRAMMAR "grammar"
#define QALVO_SHORTNAME_KEYWORDSPOT "keywordspot"
#define QALVO_SHORTNAME_ANALYSIS "analysis"

/* ---- parameters ---- */
typedef enum Qalvo_ParamId {
  /* These are ids for the paramId argument of SetParam and GetParam; the value travels as
     intptr_t, which is pointer-sized on LP64. */
  QALVO_PARAM_SAMPLE_RATE = 0,
  QALVO_PARAM_VAD_HEAD = 1,
  QALVO_PARAM_VAD_TAIL = 2,
  QALVO_PARAM_MAX_SECONDS = 3,
  /* qalvo_recognize sets 6 here, its value for 16 kHz 16-bit PCM, on each session before sending
     audio. */
  QALVO_PARAM_AUDIO_FORMAT = 4,
  QALVO_PARAM_VAD_THRESHOLD = 5,
  QALVO_PARAM_NBEST_RESULT = 6,
  QALVO_PARAM_ADD_PUNC = 7,
  /* qalvo_recognize sets 1 here with --stream and reads the value back. A value of 1 to 3 makes it
     send one real-time stream, closed by a call with no data. Any other value makes it send tasks
     whose last chunk carries isLast 1. */
  QALVO_PARAM_STREAM = 8,
  QALVO_PARAM_RESULT_TYPE = 9,
  QALVO_PARAM_MODE = 10,
  QALVO_PARAM_CHANNEL_TYPE = 11,
  QALVO_PARAM_PROPERTY_LANGUAGE = 12,
  QALVO_PARAM_PROPERTY_MODEL_TYPE = 13,
  QALVO_PARAM_PROPERTY_DOMAIN = 14,
  QALVO_PARAM_POST_PROCESS = 15
} Qalvo_ParamId;

/* This equals the number of Qalvo_ParamId values, 0 to 15. */
#define QALVO_PARAM_COUNT 16

/* ---- resources ---- */
typedef enum Qalvo_ResourceType {
  QALVO_RESOURCE_TYPE_FILE = 0,
  QALVO_RESOURCE_TYPE_DATA = 1
} Qalvo_ResourceType;

typedef enum Qalvo_ResourceFormat {
  QALVO_RESOURCE_KEYWORD_LIST = 0,
  QALVO_RESOURCE_GRAMMAR_WORDLIST = 1,
  QALVO_RESOURCE_GRAMMAR_ABNF = 2,
  QALVO_RESOURCE_GRAMMAR_JSGF = 3,
  QALVO_RESOURCE_GRAMMAR_ARPA = 4,
  QALVO_RESOURCE_GRAMMAR_WFST = 5
} Qalvo_ResourceFormat;

typedef enum Qalvo_EmotionType {
  QALVO_EMOTION_HAPPY = 0,
  QALVO_EMOTION_ANGRY = 1,
  QALVO_EMOTION_SAD = 2,
  QALVO_EMOTION_DISGUSTED = 3
} Qalvo_EmotionType;

typedef enum Qalvo_RoleType {
  QALVO_ROLE_UNKNOWN = 0,
  QALVO_ROLE_AGENT = 1,
  QALVO_ROLE_USER = 2
} Qalvo_RoleType;

/* Bit of the recognition status word: a result is ready for GetRecogResult. */
#define QALVO_RECOG_STATUS_RESULT_READY 0x2

/* ---- capability list ---- */
#define QALVO_CAPNAME_SIZE 44

typedef struct Qalvo_CapabilityInfo {
  char capName[QALVO_CAPNAME_SIZE];
  int engineType;
} Qalvo_CapabilityInfo;

typedef struct Qalvo_CapabilityInfoList {
  int count;
  Qalvo_CapabilityInfo *items; /* array of count items, null when count is 0 */
} Qalvo_CapabilityInfoList;

/* ---- result trees ---- */
typedef struct Qalvo_Freetalk_Element {
  int nStartTime;
  int nEndTime;
  int nScore;
  int nPosInText;
  int nCountInText;
  int nFlag;
} Qalvo_Freetalk_Element;

typedef struct Qalvo_Freetalk_ElementList {
  int nElementCount;
  Qalvo_Freetalk_Element *pElementList;
} Qalvo_Freetalk_ElementList;

typedef struct Qalvo_Freetalk_Sentence {
  /* qalvo_recognize prints an empty string when pszText is null. */
  char *pszText;
  int nScore;
} Qalvo_Freetalk_Sentence;

typedef struct Qalvo_Freetalk_Segment {
  /* qalvo_recognize prints a segment's start and end times as milliseconds. */
  int nStartTime;
  int nEndTime;
  /* This is the number of entries in pSentenceResults; qalvo_recognize prints only entry 0 as the
     best one, and skips a segment whose count is 0 or below. */
  int nResultCount;
  Qalvo_Freetalk_Sentence *pSentenceResults;
  Qalvo_Freetalk_ElementList *pElementListResults; /* nResultCount lists, or null */
} Qalvo_Freetalk_Segment;

typedef struct Qalvo_Freetalk_Result {
  int nSegmentCount;
  Qalvo_Freetalk_Segment *pSegmentList;
} Qalvo_Freetalk_Result;

typedef struct Qalvo_Grammar_Sentence {
  char *pszText;
  int nScore;
} Qalvo_Grammar_Sentence;

/* Spelled with three m, as in the protocol. */
typedef struct Qalvo_Grammmar_Segment {
  int nStartTime;
  int nEndTime;
  int nResultCount;
  Qalvo_Grammar_Sentence *pSentenceResults;
} Qalvo_Grammmar_Segment;

typedef struct Qalvo_Grammar_Result {
  /* Unlike the freetalk field of the same kind, this counts segments in pSegmentResults;
     qalvo_recognize passes it as the segment count. */
  int nResultCount;
  Qalvo_Grammmar_Segment *pSegmentResults;
} Qalvo_Grammar_Result;

#define QALVO_KEYWORD_TEXT_SIZE 256

typedef struct Qalvo_Keyword {
  int nKeywordIndex;
  char szText[QALVO_KEYWORD_TEXT_SIZE]; /* zero-terminated, at most 255 characters */
  int nStartTime;
  int nEndTime;
  int nScore;
} Qalvo_Keyword;

typedef struct Qalvo_Keywordspot_Result {
  int nKeywordCount;
  Qalvo_Keyword *pKeywordResults;
} Qalvo_Keywordspot_Result;

typedef struct Qalvo_Analysis_Silence_Result {
  int nStartTime;
  int nEndTime;
} Qalvo_Analysis_Silence_Result;

typedef struct Qalvo_Analysis_Sentence {
  char *pszText;
  int nScore;
  float fSpeed;
} Qalvo_Analysis_Sentence;

typedef struct Qalvo_Analysis_Element {
  int nStartTime;
  int nEndTime;
  int nScore;
  int nPosInText;
  int nCountInText;
  int nFlag;
} Qalvo_Analysis_Element;

typedef struct Qalvo_Analysis_ElementList {
  int nElementCount;
  Qalvo_Analysis_Element *pElementList;
} Qalvo_Analysis_ElementList;

typedef struct Qalvo_Analysis_Emotion {
  int nStartTime;
  int nEndTime;
  int nScore;
  int nEmotion; /* Qalvo_EmotionType */
} Qalvo_Analysis_Emotion;

typedef struct Qalvo_Analysis_Segment {
  int nStartTime;
  int nEndTime;
  int nRole; /* Qalvo_RoleType */
  int nResultCount;
  Qalvo_Analysis_Sentence *pSentenceResults;
  Qalvo_Analysis_ElementList *pElementListResults; /* nResultCount lists, or null */
  /* qalvo_recognize prints only the role and best sentence of an analysis segment, not its
     emotions or keywords. */
  int nEmotionCount;
  Qalvo_Analysis_Emotion *pEmotionResults;
  int nKeywordCount;
  Qalvo_Keyword *pKeywordResults;
} Qalvo_Analysis_Segment;

typedef struct Qalvo_Analysis_Result {
  /* Silences are listed apart from the segments, each as a start and end time. */
  int nSilenceCount;
  Qalvo_Analysis_Silence_Result *pSilenceResults;
  int nSegmentCount;
  Qalvo_Analysis_Segment *pSegmentResults;
} Qalvo_Analysis_Result;

typedef struct Qalvo_RecogResult {
  int nEngineType; /* selects the valid view below */
  /* The views of this anonymous union share storage, so only the one nEngineType selects is
     meaningful. The union is as large as its largest view, Qalvo_Analysis_Result at 32 bytes. */
  union {
    Qalvo_Freetalk_Result sFreetalkResult;
    Qalvo_Grammar_Result sGrammarResult;
    Qalvo_Keywordspot_Result sKeywordspotResult;
    Qalvo_Analysis_Result sAnalysisResult;
  };
} Qalvo_RecogResult;

/* ---- operations of the proxy back end (libTalvexProxy.so) ---- */
QALVO_API int tvx_proxy_Init(const char *config);
QALVO_API int tvx_proxy_End(void);
QALVO_API int tvx_proxy_GetCapabilityInfoList(Qalvo_CapabilityInfoList *pCapabilityInfoList);
QALVO_API int tvx_proxy_ReleaseCapabilityInfoList(Qalvo_CapabilityInfoList *pCapabilityInfoList);
QALVO_API int tvx_proxy_PreLoad(const char *pcszCapabilityName);
/* On success the session handle is written to *phSession; it is passed to the per-session calls
   until SessionStop. */
QALVO_API int tvx_proxy_SessionStart(const char *pcszCapabilityName, int *phSession);
QALVO_API int tvx_proxy_SessionStop(int hSession);
/* The status word written to *pRecogStatus carries QALVO_RECOG_STATUS_RESULT_READY when a result
   can be fetched. */
QALVO_API int tvx_proxy_Recognize(int hSession, const void *pvData, int nDataLen, int isLast,
                                  int *pRecogStatus);
/* The result is handed out through a pointer to a pointer, and the same address goes back to
   FreeRecogResult; qalvo_recognize frees each result before it sends more audio. */
QALVO_API int tvx_proxy_GetRecogResult(int hSession, Qalvo_RecogResult **ppResult);
QALVO_API int tvx_proxy_FreeRecogResult(int hSession, Qalvo_RecogResult **ppResult);
QALVO_API int tvx_proxy_SetParam(int hSession, int paramId, intptr_t value);
QALVO_API int tvx_proxy_GetParam(int hSession, int paramId, intptr_t *pParamValue);
QALVO_API int tvx_proxy_LoadResource(const char *pszCapabilityName, int resourceType,
                                     const char *pcszResourceData, int nDataLen, int resourceFormat,
                                     int *pnResourceID);
QALVO_API int tvx_proxy_UnloadResource(const char *pszCapabilityName, int nResourceID);
QALVO_API int tvx_proxy_ActiveResource(int hSession, int nResourceID);
QALVO_API int tvx_proxy_ActivePreloadResource(int hSession, const char *pcszResourceName);
QALVO_API int tvx_proxy_DeactiveResource(int hSession);
/* Not supported: always 2. The arguments are not examined. */
QALVO_API int tvx_proxy_SaveCompiledResource(const char *pszCapabilityName, int nResourceID,
                                             const char *pcszFilePath);

/* Function pointer types of the 18 operations, for binding a back end by name at run time. */
typedef int (*Qalvo_InitFn)(const char *config);
/* Each type repeats the signature of its tvx_proxy_ function; calling a bound symbol through a
   pointer of a different signature is undefined behaviour in C and C++. */
typedef int (*Qalvo_EndFn)(void);
typedef int (*Qalvo_GetCapabilityInfoListFn)(Qalvo_CapabilityInfoList *pCapabilityInfoList);
typedef int (*Qalvo_ReleaseCapabilityInfoListFn)(Qalvo_CapabilityInfoList *pCapabilityInfoList);
typedef int (*Qalvo_PreLoadFn)(const char *pcszCapabilityName);
typedef int (*Qalvo_SessionStartFn)(const char *pcszCapabilityName, int *phSession);
typedef int (*Qalvo_SessionStopFn)(int hSession);
typedef int (*Qalvo_RecognizeFn)(int hSession, const void *pvData, int nDataLen, int isLast,
                                 int *pRecogStatus);
typedef int (*Qalvo_GetRecogResultFn)(int hSession, Qalvo_RecogResult **ppResult);
typedef int (*Qalvo_FreeRecogResultFn)(int hSession, Qalvo_RecogResult **ppResult);
typedef int (*Qalvo_SetParamFn)(int hSession, int paramId, intptr_t value);
typedef int (*Qalvo_GetParamFn)(int hSession, int paramId, intptr_t *pParamValue);
typedef int (*Qalvo_LoadResourceFn)(const char *pszCapabilityName, int resourceType,
                                    const char *pcszResourceData, int nDataLen, int resourceFormat,
                                    int *pnResourceID);
typedef int (*Qalvo_UnloadResourceFn)(const char *pszCapabilityName, int nResourceID);
typedef int (*Qalvo_ActiveResourceFn)(int hSession, int nResourceID);
typedef int (*Qalvo_ActivePreloadResourceFn)(int hSession, const char *pcszResourceName);
typedef int (*Qalvo_DeactiveResourceFn)(int hSession);
typedef int (*Qalvo_SaveCompiledResourceFn)(const char *pszCapabilityName, int nResourceID,
                                            const char *pcszFilePath);

/* ---- exports of the client library (libQalvo_SDK.so) ---- */
QALVO_API int Qalvo_ActivePreloadResource(int hSession, const char *pcszResourceName);
QALVO_API int Qalvo_ActiveResource(int hSession, int nResourceID);
QALVO_API int Qalvo_DeactiveResource(int hSession);
QALVO_API int Qalvo_End(void);
QALVO_API int Qalvo_FreeRecogResult(int hSession, Qalvo_RecogResult **ppResult);
QALVO_API int Qalvo_GetCapabilityInfoList(Qalvo_CapabilityInfoList *pCapabilityInfoList);
QALVO_API int Qalvo_GetParam(int hSession, int paramId, intptr_t *pParamValue);
QALVO_API int Qalvo_GetRecogResult(int hSession, Qalvo_RecogResult **ppResult);
/* qalvo_recognize passes its SERVER argument here before any other call, and makes Qalvo_End its
   last call even when the session failed. */
QALVO_API int Qalvo_Init(const char *config);
QALVO_API int Qalvo_LoadResource(const char *pszCapabilityName, int resourceType,
                                 const char *pcszResourceData, int nDataLen, int resourceFormat,
                                 int *pnResourceID);
QALVO_API int Qalvo_PreLoad(const char *pcszCapabilityName);
/* qalvo_recognize closes a real-time stream with a call that has null data, length 0 and isLast 1;
   that call may announce the final result. */
QALVO_API int Qalvo_RecognizeStream(int hSession, const void *pvData, int nDataLen, int isLast,
                                    int *pRecogStatus);
QALVO_API int Qalvo_ReleaseCapabilityInfoList(Qalvo_CapabilityInfoList *pCapabilityInfoList);
QALVO_API int Qalvo_SessionStart(const char *pcszCapabilityName, int *phSession);
QALVO_API int Qalvo_SessionStop(int hSession);
QALVO_API int Qalvo_SetParam(int hSession, int paramId, intptr_t value);
QALVO_API int Qalvo_UnloadResource(const char *pszCapabilityName, int nResourceID);

#ifdef __cplusplus
} /* extern "C" */
#endif

/* ---- record sizes of this build (LP64) ---- */
#if defined(__cplusplus)
#define QALVO_STATIC_ASSERT(c, m) static_assert(c, m)
#else
/* C builds use C11 _Static_assert; the macro is undefined after the checks so it does not reach
   includers. */
#define QALVO_STATIC_ASSERT(c, m) _Static_assert(c, m)
#endif

#if defined(__LP64__)
/* The sizes below hold only under LP64; with other data models these checks are skipped. */
QALVO_STATIC_ASSERT(sizeof(int) == 4 && sizeof(void *) == 8 && sizeof(float) == 4, "LP64 expected");
/* Parameter values pass as intptr_t, so this keeps a pointer-sized value intact. */
QALVO_STATIC_ASSERT(sizeof(intptr_t) == sizeof(void *), "pointer-sized integer");
/* 44 name bytes plus a 4-byte int give 48 bytes with no padding. */
QALVO_STATIC_ASSERT(sizeof(Qalvo_CapabilityInfo) == 48, "Qalvo_CapabilityInfo");
/* A count padded to 8 bytes plus one pointer gives 16 bytes; the same holds for every
   count-and-pointer record asserted here. */
QALVO_STATIC_ASSERT(sizeof(Qalvo_CapabilityInfoList) == 16, "Qalvo_CapabilityInfoList");
QALVO_STATIC_ASSERT(sizeof(Qalvo_Freetalk_Element) == 24, "Qalvo_Freetalk_Element");
QALVO_STATIC_ASSERT(sizeof(Qalvo_Freetalk_ElementList) == 16, "Qalvo_Freetalk_ElementList");
QALVO_STATIC_ASSERT(sizeof(Qalvo_Freetalk_Sentence) == 16, "Qalvo_Freetalk_Sentence");
/* Three ints take 12 bytes, 4 bytes of padding align the first pointer, and two 8-byte pointers
   bring the total to 32. */
QALVO_STATIC_ASSERT(sizeof(Qalvo_Freetalk_Segment) == 32, "Qalvo_Freetalk_Segment");
QALVO_STATIC_ASSERT(sizeof(Qalvo_Freetalk_Result) == 16, "Qalvo_Freetalk_Result");
QALVO_STATIC_ASSERT(sizeof(Qalvo_Grammar_Sentence) == 16, "Qalvo_Grammar_Sentence");
/* 12 bytes of ints, 4 of padding and one pointer make 24. */
QALVO_STATIC_ASSERT(sizeof(Qalvo_Grammmar_Segment) == 24, "Qalvo_Grammmar_Segment");
QALVO_STATIC_ASSERT(sizeof(Qalvo_Grammar_Result) == 16, "Qalvo_Grammar_Result");
/* 4 bytes of index, 256 of text and 12 of times and score give 272; every member is 4-byte
   aligned, so there is no padding. */
QALVO_STATIC_ASSERT(sizeof(Qalvo_Keyword) == 272, "Qalvo_Keyword");
QALVO_STATIC_ASSERT(sizeof(Qalvo_Keywordspot_Result) == 16, "Qalvo_Keywordspot_Result");
QALVO_STATIC_ASSERT(sizeof(Qalvo_Analysis_Silence_Result) == 8, "Qalvo_Analysis_Silence_Result");
/* The pointer's 8 bytes, the int and the float fill exactly 16. */
QALVO_STATIC_ASSERT(sizeof(Qalvo_Analysis_Sentence) == 16, "Qalvo_Analysis_Sentence");
QALVO_STATIC_ASSERT(sizeof(Qalvo_Analysis_Element) == 24, "Qalvo_Analysis_Element");
QALVO_STATIC_ASSERT(sizeof(Qalvo_Analysis_ElementList) == 16, "Qalvo_Analysis_ElementList");
QALVO_STATIC_ASSERT(sizeof(Qalvo_Analysis_Emotion) == 16, "Qalvo_Analysis_Emotion");
/* Four ints take 16 bytes and two pointers 16 more, then each count is padded to 8 before its
   pointer: 16 + 16 + 16 + 16 = 64. */
QALVO_STATIC_ASSERT(sizeof(Qalvo_Analysis_Segment) == 64, "Qalvo_Analysis_Segment");
QALVO_STATIC_ASSERT(sizeof(Qalvo_Analysis_Result) == 32, "Qalvo_Analysis_Result");
/* The int is padded to 8 for the union, whose largest view, Qalvo_Analysis_Result with two padded
   counts and two pointers, adds 32 for a total of 40. */
QALVO_STATIC_ASSERT(sizeof(Qalvo_RecogResult) == 40, "Qalvo_RecogResult");
#endif

#undef QALVO_STATIC_ASSERT

#endif /* QALVO_SDK_H */
