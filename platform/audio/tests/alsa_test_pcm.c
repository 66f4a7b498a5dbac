/* An ALSA capture PCM for the tests: an external (ioplug) plugin that makes a known sample
 * pattern as fast as it is read, and can be told to fail the way hardware does:
 *
 *   pcm_type.sonivex_test { lib "<path of this module>" }
 *   pcm.name { type sonivex_test  fail_after F  fail_error E  xrun_at X  stall_after S  log P }
 *
 * fail_after: after F frames every read fails with -E (default ENODEV: an unplugged card);
 * xrun_at: once X frames are made the stream overruns once (reads fail with -EPIPE until
 * the stream is prepared again); stall_after: after S frames no more frames come and the poll
 * descriptor never becomes ready; log: a file that receives one line per start, prepare, xrun
 * and failure. Sample of frame f, channel c: (int16_t)(f * 2 + c * 30001). */
#include <alsa/asoundlib.h>
#include <alsa/pcm_external.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

typedef struct {
  snd_pcm_ioplug_t io;
  long long made; /* frames made so far */
  long long fail_after, xrun_at, stall_after;
  int fail_error;
  int xrun_done;
  char log[512];
} test_pcm_t;

static void log_line(test_pcm_t *t, const char *what) {
  if (!t->log[0]) return;
  FILE *f = fopen(t->log, "a");
  if (!f) return;
  fprintf(f, "%s %lld\n", what, t->made);
  fclose(f);
}

static int test_start(snd_pcm_ioplug_t *io) {
  log_line(io->private_data, "start");
  return 0;
}

static int test_stop(snd_pcm_ioplug_t *io) {
  (void)io;
  return 0;
}

static int test_prepare(snd_pcm_ioplug_t *io) {
  log_line(io->private_data, "prepare");
  return 0;
}

static snd_pcm_sframes_t test_pointer(snd_pcm_ioplug_t *io) {
  test_pcm_t *t = io->private_data;
  if (t->xrun_at >= 0 && !t->xrun_done && t->made >= t->xrun_at) {
    t->xrun_done = 1;
    log_line(t, "xrun");
    return -EPIPE;
  }
  if (t->stall_after >= 0 && t->made >= t->stall_after) return io->hw_ptr % io->buffer_size;
  /* one period ahead of the reader: as fast as it reads, never overrun */
  return (io->appl_ptr + io->period_size) % io->buffer_size;
}

static snd_pcm_sframes_t test_transfer(snd_pcm_ioplug_t *io, const snd_pcm_channel_area_t *areas,
                                       snd_pcm_uframes_t offset, snd_pcm_uframes_t size) {
  test_pcm_t *t = io->private_data;
  if (t->fail_after >= 0) {
    if (t->made >= t->fail_after) {
      log_line(t, "fail");
      return -t->fail_error;
    }
    if ((long long)size > t->fail_after - t->made) size = t->fail_after - t->made;
  }
  if (t->stall_after >= 0 && (long long)size > t->stall_after - t->made) {
    size = t->stall_after - t->made;
  }
  for (snd_pcm_uframes_t i = 0; i < size; ++i) {
    for (unsigned c = 0; c < io->channels; ++c) {
      const snd_pcm_channel_area_t *a = &areas[c];
      int16_t *p = (int16_t *)((char *)a->addr + (a->first + (offset + i) * a->step) / 8);
      *p = (int16_t)(uint16_t)((t->made + i) * 2 + c * 30001);
    }
  }
  t->made += size;
  return size;
}

static int test_close(snd_pcm_ioplug_t *io) {
  test_pcm_t *t = io->private_data;
  close(io->poll_fd);
  free(t);
  return 0;
}

static const snd_pcm_ioplug_callback_t test_callback = {
    .start = test_start,
    .stop = test_stop,
    .pointer = test_pointer,
    .transfer = test_transfer,
    .close = test_close,
    .prepare = test_prepare,
};

static int get_number(snd_config_t *n, long long *value) {
  long v;
  if (snd_config_get_integer(n, &v) < 0) return -EINVAL;
  *value = v;
  return 0;
}

SND_PCM_PLUGIN_DEFINE_FUNC(sonivex_test) {
  (void)root;
  if (stream != SND_PCM_STREAM_CAPTURE) return -EINVAL;
  test_pcm_t *t = calloc(1, sizeof *t);
  if (!t) return -ENOMEM;
  t->fail_after = t->xrun_at = t->stall_after = -1;
  t->fail_error = ENODEV;
  snd_config_iterator_t i, next;
  snd_config_for_each(i, next, conf) {
    snd_config_t *n = snd_config_iterator_entry(i);
    const char *id;
    long long v = 0;
    int err = 0;
    if (snd_config_get_id(n, &id) < 0) continue;
    if (!strcmp(id, "comment") || !strcmp(id, "type") || !strcmp(id, "hint")) continue;
    if (!strcmp(id, "fail_after")) {
      err = get_number(n, &t->fail_after);
    } else if (!strcmp(id, "fail_error")) {
      err = get_number(n, &v);
      t->fail_error = (int)v;
    } else if (!strcmp(id, "xrun_at")) {
      err = get_number(n, &t->xrun_at);
    } else if (!strcmp(id, "stall_after")) {
      err = get_number(n, &t->stall_after);
    } else if (!strcmp(id, "log")) {
      const char *path;
      err = snd_config_get_string(n, &path);
      if (!err) snprintf(t->log, sizeof t->log, "%s", path);
    } else {
      err = -EINVAL;
    }
    if (err < 0) {
      SNDERR("sonivex_test: bad field %s", id);
      free(t);
      return -EINVAL;
    }
  }

  t->io.version = SND_PCM_IOPLUG_VERSION;
  t->io.name = "sonivex test capture";
  t->io.callback = &test_callback;
  t->io.private_data = t;
  t->io.poll_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK); /* never ready */
  t->io.poll_events = POLLIN;
  int err = snd_pcm_ioplug_create(&t->io, name, stream, mode);
  if (err < 0) {
    close(t->io.poll_fd);
    free(t);
    return err;
  }
  static const unsigned int access[] = {SND_PCM_ACCESS_RW_INTERLEAVED};
  static const unsigned int formats[] = {SND_PCM_FORMAT_S16_LE};
  snd_pcm_ioplug_set_param_list(&t->io, SND_PCM_IOPLUG_HW_ACCESS, 1, access);
  snd_pcm_ioplug_set_param_list(&t->io, SND_PCM_IOPLUG_HW_FORMAT, 1, formats);
  snd_pcm_ioplug_set_param_minmax(&t->io, SND_PCM_IOPLUG_HW_CHANNELS, 1, 2);
  snd_pcm_ioplug_set_param_minmax(&t->io, SND_PCM_IOPLUG_HW_RATE, 8000, 48000);
  snd_pcm_ioplug_set_param_minmax(&t->io, SND_PCM_IOPLUG_HW_PERIOD_BYTES, 64, 1 << 20);
  snd_pcm_ioplug_set_param_minmax(&t->io, SND_PCM_IOPLUG_HW_PERIODS, 2, 1024);
  *pcmp = t->io.pcm;
  return 0;
}

SND_PCM_PLUGIN_SYMBOL(sonivex_test);
