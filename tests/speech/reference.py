#!/usr/bin/env python3
"""Reference computations for the speech tests, in python and numpy floats.

Each subcommand reads little-endian arrays the test wrote and writes its
answer next to them; the tests compare the recogniser's integer results with
these within tolerances derived from the fixed-point scaling.
"""
import sys


def utf(args):
    # utf16to8 <in u16 file> <out file> | utf8to16 <in utf8 file> <out u16 file>
    mode, src, dst = args
    data = open(src, "rb").read()
    if mode == "utf16to8":
        out = data.decode("utf-16-le").encode("utf-8")
    else:
        out = data.decode("utf-8").encode("utf-16-le")
    open(dst, "wb").write(out)


def fft(args):
    # fft <n> <in: frames x n int32 real parts> <out: frames x n x (re, im) float64>
    import numpy as np
    n, src, dst = int(args[0]), args[1], args[2]
    x = np.fromfile(src, dtype="<i4").astype(np.float64).reshape(-1, n)
    spectrum = np.fft.fft(x, axis=1)
    np.stack([spectrum.real, spectrum.imag], axis=2).astype("<f8").tofile(dst)


MEL_EDGES = {
    257: [1, 3, 6, 9, 12, 15, 18, 22, 26, 31, 36, 42, 48, 56, 64, 74, 85, 98, 112, 129, 148,
          170, 195, 224, 257],
    129: [1, 3, 5, 7, 9, 11, 14, 16, 19, 22, 26, 29, 33, 37, 42, 47, 53, 59, 66, 74, 83, 93,
          103, 115, 129],
}


def filterbank(args):
    """filterbank <n> <step> <in> <out>: float log filter bank of single frames.

    Input per frame: n int32 12-bit samples, then the DC estimate. The frame
    is taken as the first of an utterance (no pre-emphasis memory). Output per
    frame: 23 float64 values of 512 * log2(filter output), -1 where the output
    is not positive."""
    import numpy as np
    n = int(args[0])
    data = np.fromfile(args[2], dtype="<i4").astype(np.float64).reshape(-1, n + 1)
    edges = MEL_EDGES[n // 2 + 1]
    k = np.arange(n)
    window = 0.54 - 0.46 * np.cos(2 * np.pi * k / (n - 1))
    out = []
    for row in data:
        x = row[:n] - row[n]
        previous = np.concatenate([[0.0], x[:-1]])
        y = (x - 243.0 / 256.0 * previous) * window
        spectrum = np.fft.fft(y)[: n // 2 + 1]
        magnitude = np.abs(spectrum.real) + np.abs(spectrum.imag)
        magnitude[0] = abs(spectrum[0].real)
        logs = []
        for i in range(23):
            start, width = edges[i], edges[i + 2] - edges[i]
            half = width // 2
            weights = list(range(1, half + 1))
            top = half if width % 2 == 0 else half + 1
            weights += list(range(top, 0, -1))
            value = sum(w * magnitude[start + j] for j, w in enumerate(weights)) / sum(weights)
            logs.append(512.0 * np.log2(value) if value > 0 else -1.0)
        out.append(logs)
    np.asarray(out, dtype="<f8").tofile(args[3])


def gaussmax(args):
    """gaussmax <in> <out>: best diagonal-Gaussian log-likelihood per state.

    Input (little-endian): i32 D, i32 frames, i32 states, frames x D float64
    features; per state: i32 mode, i32 n, then n x (float64 constant, D
    means, D inverse variances). Score of a Gaussian:
      mode 0: -(0.5 * sum ivar (x - mean)^2 + constant)
      mode 1: terms t_i = ivar (x - mean)^2; with e = -sum t / 8 the negated
              terms of dimensions 0, 12 and 24 are raised to at least e;
              score = 0.5 * sum(negated terms) + constant, and Gaussians
              from the seventh on lose 90.
    Output: frames x states float64, the best Gaussian's score (None
    Gaussians: -inf)."""
    import numpy as np
    raw = open(args[0], "rb").read()
    d, frames, states = np.frombuffer(raw[:12], dtype="<i4")
    at = 12
    x = np.frombuffer(raw[at: at + 8 * frames * d], dtype="<f8").reshape(frames, d)
    at += 8 * frames * d
    out = np.full((frames, states), -np.inf)
    for s in range(states):
        mode, n = np.frombuffer(raw[at: at + 8], dtype="<i4")
        at += 8
        for g in range(n):
            values = np.frombuffer(raw[at: at + 8 * (1 + 2 * d)], dtype="<f8")
            at += 8 * (1 + 2 * d)
            constant, mean, ivar = values[0], values[1: 1 + d], values[1 + d:]
            terms = ivar * (x - mean) ** 2
            if mode == 0:
                score = -(0.5 * terms.sum(axis=1) + constant)
            else:
                negated = -terms
                floor = negated.sum(axis=1) / 8.0
                for i in (0, 12, 24):
                    negated[:, i] = np.maximum(negated[:, i], floor)
                score = 0.5 * negated.sum(axis=1) + constant
                if g >= 6:
                    score = score - 90
            out[:, s] = np.maximum(out[:, s], score)
    out.astype("<f8").tofile(args[1])


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "utf":
        utf(args)
    else:
        import numpy  # noqa: F401  (the numeric references need it)
        globals()[command](args)


if __name__ == "__main__":
    main()
