"""Sentences derived from the audio: loud stretches are speech, silent ones end a sentence.

The audio is 16-bit little-endian mono at the stream's sample rate, cut into windows of
100 ms. A window is loud when one of its samples reaches the loud level. A sentence begins
with the first loud window after silence; every second loud window it is answered as a
partial result that shows one more character of its text; after 500 ms of silence, or at
the end of the stream, it is answered once as final with its whole text. Sentence k (from 0)
takes texts[k % len(texts)].
"""
import array
import sys

WINDOW_MS = 100
PARTIAL_EVERY = 2
END_SILENCE_WINDOWS = 5
DEFAULT_TEXTS = ["今天天气很好", "我们一起去公园散步吧", "语音识别测试"]


class Recogniser:
    def __init__(self, sample_rate, loud_level, texts, partials=True):
        self.window_bytes = sample_rate * WINDOW_MS // 1000 * 2
        self.loud_level = loud_level
        self.texts = texts or DEFAULT_TEXTS
        self.partials = partials
        self.pending = b""
        self.window_index = 0
        self.next_id = 0
        self.open = None  # [sentence id, begin ms, loud windows, end ms, silent run]

    def feed(self, audio):
        """Returns the results (dicts) that this audio completes."""
        out = []
        data = self.pending + audio
        whole = len(data) - len(data) % self.window_bytes
        for start in range(0, whole, self.window_bytes):
            out += self._window(data[start:start + self.window_bytes])
        self.pending = data[whole:]
        return out

    def finish(self):
        """The final result of a sentence still open at the end of the stream."""
        if self.pending:
            padded = self.pending + b"\0" * (self.window_bytes - len(self.pending))
            self.pending = b""
            out = self._loud_only(padded)
        else:
            out = []
        if self.open:
            out.append(self._final())
        return out

    def _is_loud(self, window):
        samples = array.array("h")
        samples.frombytes(window)
        if sys.byteorder != "little":
            samples.byteswap()
        return bool(samples) and (max(samples) >= self.loud_level
                                  or min(samples) <= -self.loud_level)

    def _loud_only(self, window):
        # A last partial window only extends a sentence; it cannot end one.
        if self._is_loud(window):
            return self._window(window)
        self.window_index += 1
        return []

    def _window(self, window):
        begin = self.window_index * WINDOW_MS
        self.window_index += 1
        out = []
        if self._is_loud(window):
            if self.open is None:
                self.open = [self.next_id, begin, 0, 0, 0]
                self.next_id += 1
            self.open[2] += 1
            self.open[3] = begin + WINDOW_MS
            self.open[4] = 0
            if self.partials and self.open[2] % PARTIAL_EVERY == 0:
                out.append(self._partial())
        elif self.open is not None:
            self.open[4] += 1
            if self.open[4] >= END_SILENCE_WINDOWS:
                out.append(self._final())
        return out

    def _text(self, sentence_id):
        return self.texts[sentence_id % len(self.texts)]

    def _partial(self):
        sentence_id, begin, loud, _, _ = self.open
        text = self._text(sentence_id)
        shown = min(len(text), loud // PARTIAL_EVERY)
        return {"type": "result", "sentence_id": sentence_id, "status_code": 1,
                "begin_time": begin, "end_time": -1, "text": text[:shown]}

    def _final(self):
        sentence_id, begin, _, end, _ = self.open
        self.open = None
        return {"type": "result", "sentence_id": sentence_id, "status_code": 0,
                "begin_time": begin, "end_time": end, "text": self._text(sentence_id)}
