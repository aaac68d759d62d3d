#!/usr/bin/env python3
"""The numbers a hunt's test may be typed as, and which values of each
encoding they take, worked out in exact rational arithmetic (fractions) from
the decimal text itself: the model of tests/hunt/exact_numbers_test.cc.

A number stands, for a float encoding, for the values in [n - h, n + h), h
half a unit of its last digit typed; for an integer encoding, for itself
when it is a whole number. A range A..B stands for the values v with
A <= v <= B. up:N and down:N take a difference of exactly N (integers) or
one in [N - h, N + h) (floats). Infinities are beyond every number.

Writes, on standard output, lines of tab-separated fields:
  CASE  test  encoding  dropped(0|1)
  V     raw-hex  holds(0|1)              a value after the case
  P     previous-hex  raw-hex  holds(0|1)
"""
import math
import random
import struct
import sys
from fractions import Fraction

random.seed(20270103)

ENCODINGS = [
    ("u8", "u", 1), ("i8", "i", 1), ("u16le", "u", 2), ("u16be", "u", 2),
    ("i16le", "i", 2), ("i16be", "i", 2), ("u24le", "u", 3), ("u24be", "u", 3),
    ("i24le", "i", 3), ("i24be", "i", 3), ("u32le", "u", 4), ("u32be", "u", 4),
    ("i32le", "i", 4), ("i32be", "i", 4), ("u64le", "u", 8), ("u64be", "u", 8),
    ("i64le", "i", 8), ("i64be", "i", 8), ("f32le", "f", 4), ("f32be", "f", 4),
    ("f64le", "f", 8), ("f64be", "f", 8),
]

INF = "inf"  # +inf and -inf are ("inf", sign)


# ---- the typed numbers -------------------------------------------------------

class Typed:
    """A number as typed: exact value and the place of its last digit."""

    def __init__(self, text):
        self.text = text
        body = text[1:] if text.startswith("-") else text
        self.negative = text.startswith("-")
        self.infinite = body in ("inf", "infinity")
        self.hex = body.lower().startswith("0x")
        if self.infinite:
            return
        if self.hex:
            self.value = Fraction(int(body, 16)) * (-1 if self.negative else 1)
            self.place = 0
            return
        mantissa, _, exp = body.lower().partition("e")
        whole, _, frac = mantissa.partition(".")
        e = int(exp) if exp else 0
        self.place = e - len(frac)
        digits = int((whole + frac) or "0")
        self.value = Fraction(digits) * Fraction(10) ** self.place
        if self.negative:
            self.value = -self.value

    def half(self):
        return Fraction(1, 2) * Fraction(10) ** self.place


def key(x):
    """Order of numbers with infinities: (rank, value)."""
    if isinstance(x, tuple):
        return (x[1], 0)
    return (0, x)


# ---- the values of each type -------------------------------------------------

def int_range(kind, width):
    bits = 8 * width
    if kind == "u":
        return 0, 2 ** bits - 1
    return -(2 ** (bits - 1)), 2 ** (bits - 1) - 1


def int_raw(v, width):
    return v % (2 ** (8 * width))


def float_fmt(width):
    return ("<f", "<I", 0x7F800000, 0x80000000) if width == 4 else \
        ("<d", "<Q", 0x7FF0000000000000, 0x8000000000000000)


def float_from_index(i, width):
    """Floats in order: index 0 is zero, +k the k-th above, -k below; the
    infinities at the ends. Returns raw bits."""
    _, _, inf_bits, sign = float_fmt(width)
    assert -inf_bits <= i <= inf_bits
    return i if i >= 0 else sign | -i


def float_value(raw, width):
    f, u, _, _ = float_fmt(width)
    x = struct.unpack(f, struct.pack(u, raw))[0]
    if x != x:
        return None
    if x in (float("inf"), float("-inf")):
        return (INF, 1 if x > 0 else -1)
    return Fraction(x)


def index_near(q, width):
    """The index of a float near q (a Fraction or an infinity)."""
    _, _, inf_bits, _ = float_fmt(width)
    if isinstance(q, tuple):
        return inf_bits * q[1]
    try:
        x = float(q)
    except OverflowError:
        return (inf_bits - 1) * (1 if q > 0 else -1)
    if width == 4:
        try:
            raw = struct.unpack("<I", struct.pack("<f", x))[0]
        except OverflowError:
            return (inf_bits - 1) * (1 if x > 0 else -1)
    else:
        raw = struct.unpack("<Q", struct.pack("<d", x))[0]
    _, _, _, sign = float_fmt(width)
    if raw & sign:
        return -(raw & ~sign)
    return raw


def ceil_index(q, width):
    """The least index whose value is >= q."""
    _, _, inf_bits, _ = float_fmt(width)
    i = index_near(q, width)
    val = lambda j: float_value(float_from_index(j, width), width)
    while i < inf_bits and key(val(i)) < key(q):
        i += 1
    while i > -inf_bits and key(val(i - 1)) >= key(q):
        i -= 1
    return i


def floor_index(q, width):
    _, _, inf_bits, _ = float_fmt(width)
    i = index_near(q, width)
    val = lambda j: float_value(float_from_index(j, width), width)
    while i > -inf_bits and key(val(i)) > key(q):
        i -= 1
    while i < inf_bits and key(val(i + 1)) <= key(q):
        i += 1
    return i


# ---- the cases --------------------------------------------------------------

out = []


def emit_case(text, name, dropped):
    out.append("CASE\t%s\t%s\t%d" % (text, name, 1 if dropped else 0))


def emit_value(raw, holds):
    out.append("V\t%x\t%d" % (raw, 1 if holds else 0))


def interval_of(test, kind):
    """(low, low inclusive, high, high inclusive) of the values a number or a
    range takes, or None where the encoding drops it outright."""
    if ".." in test:
        a, b = (Typed(t) for t in test.split("..", 1))
        if kind == "f" and (a.hex or b.hex):
            return None
        lo = (INF, -1 if a.negative else 1) if a.infinite else a.value
        hi = (INF, -1 if b.negative else 1) if b.infinite else b.value
        return lo, True, hi, True
    n = Typed(test)
    if kind == "f":
        if n.hex:
            return None
        if n.infinite:
            v = (INF, -1 if n.negative else 1)
            return v, True, v, True
        return n.value - n.half(), True, n.value + n.half(), False
    if n.infinite or n.value.denominator != 1:
        return None
    return n.value, True, n.value, True


def inside(x, iv):
    lo, lo_in, hi, hi_in = iv
    if x is None:
        return False
    k = key(x)
    return (k > key(lo) or (lo_in and k == key(lo))) and (k < key(hi) or (hi_in and k == key(hi)))


def number_case(test):
    for name, kind, width in ENCODINGS:
        iv = interval_of(test, kind)
        if kind == "f":
            if iv is None:
                emit_case(test, name, True)
                continue
            lo, lo_in, hi, hi_in = iv
            # The least value >= lo (lo is always taken) is in, or none is.
            first = ceil_index(lo, width)
            dropped = not inside(float_value(float_from_index(first, width), width), iv)
            emit_case(test, name, dropped)
            if dropped:
                continue
            _, _, inf_bits, sign = float_fmt(width)
            indices = set()
            for bound in (lo, hi):
                c = ceil_index(bound, width)
                for d in range(-3, 4):
                    if -inf_bits <= c + d <= inf_bits:
                        indices.add(c + d)
            indices.update([0, 1, -1, inf_bits, -inf_bits, inf_bits - 1, 1 - inf_bits])
            raws = {float_from_index(i, width) for i in indices}
            raws.update([sign, inf_bits + 1, sign | inf_bits | 1])  # -0 and NaNs
            for raw in sorted(raws):
                emit_value(raw, inside(float_value(raw, width), iv))
        else:
            least, most = int_range(kind, width)
            if iv is None:
                emit_case(test, name, True)
                continue
            lo, _, hi, _ = iv
            # The whole numbers in [lo, hi] that the type holds.
            if key(lo) > key(Fraction(most)) or key(hi) < key(Fraction(least)):
                dropped = True
            else:
                first = least if key(lo) <= key(Fraction(least)) else math.ceil(lo)
                last = most if key(hi) >= key(Fraction(most)) else math.floor(hi)
                dropped = first > last
            emit_case(test, name, dropped)
            if dropped:
                continue
            vals = {least, least + 1, most - 1, most, 0, 1, -1}
            for b in (first, last):
                vals.update([b - 1, b, b + 1])
            for v in sorted(vals):
                if least <= v <= most:
                    emit_value(int_raw(v, width), first <= v <= last)


def by_case(word, text):
    """up:N / down:N over pairs of values, previous then current."""
    n = Typed(text)
    for name, kind, width in ENCODINGS:
        if kind != "f":
            if n.value.denominator != 1 or n.value >= 2 ** (8 * width):
                emit_case(word + ":" + text, name, True)
                continue
            emit_case(word + ":" + text, name, False)
            least, most = int_range(kind, width)
            N = int(n.value)
            for p in {least, most, 0, 1, -1, least + N, most - N, 12345 % (most + 1)}:
                if not least <= p <= most:
                    continue
                for delta in (N - 1, N, N + 1):
                    v = p + delta if word == "up" else p - delta
                    if least <= v <= most:
                        diff = v - p if word == "up" else p - v
                        out.append("P\t%x\t%x\t%d" % (int_raw(p, width), int_raw(v, width),
                                                       1 if diff == N else 0))
            continue
        lo, hi = n.value - n.half(), n.value + n.half()
        _, _, inf_bits, sign = float_fmt(width)
        largest = float_value(float_from_index(inf_bits - 1, width), width)
        least = float_value(1, width)
        dropped = lo > 2 * largest or (lo > 0 and hi <= least)
        emit_case(word + ":" + text, name, dropped)
        if dropped:
            continue
        for p_text in ("0", "1", "-3.5", "1e10", "0.1", "1e-30", "-1e30", "3e38", "1e300",
                       "-1e-310", "123456.789"):
            p_index = ceil_index(Fraction(p_text), width)
            if abs(p_index) >= inf_bits:
                continue
            p_raw = float_from_index(p_index, width)
            p = float_value(p_raw, width)
            for bound in (lo, hi):
                target = p + bound if word == "up" else p - bound
                c = ceil_index(target, width)
                for d in range(-2, 3):
                    i = c + d
                    if not -inf_bits < i < inf_bits:
                        continue
                    raw = float_from_index(i, width)
                    v = float_value(raw, width)
                    diff = v - p if word == "up" else p - v
                    out.append("P\t%x\t%x\t%d" % (p_raw, raw, 1 if lo <= diff < hi else 0))


def digits_of(q, k):
    """q (a positive Fraction) to k significant digits, as text."""
    e = 0
    while q >= 10 ** (e + 1):
        e += 1
    while q < Fraction(10) ** e:
        e -= 1
    scaled = q / Fraction(10) ** (e - k + 1)
    m = scaled.numerator // scaled.denominator
    if scaled - m >= Fraction(1, 2):
        m += 1
    return "%de%d" % (m, e - k + 1)


numbers = [
    "10000000000000000", "1e16", "1700000000000000000", "100000000000000000000",
    "0.10000000000000001", "-1.0388275116163742e-168", "9007199254740993.0",
    "9007199254740993", "9007199254740992", "18446744073709551615", "18446744073709551616",
    "-9223372036854775808", "-9223372036854775809", "9223372036854775807",
    "9223372036854775808", "4294967295.0", "4294967296", "-2147483648.000", "16777215",
    "16777217", "-8388609", "65535", "65536", "-32768", "255", "256", "-128", "-129",
    "0", "-0", "0.0", "1", "-1", "97.5", "97", "1e3", "1.5e3", "12e-1", "1.0e0",
    "0x10", "0xFFFFFFFFFFFFFFFF", "0x10000000000000000", "-0x8000000000000000",
    "inf", "-inf", "infinity", "1e400", "-1e400", "1e-400", "1.8e308", "1.7976931348623158e308",
    "1.7976931348623159e308", "3.4028235e38", "3.4028236e38", "3.40282357e38",
    "4.9e-324", "5e-324", "2.5e-324", "2.4703282292062328e-324", "2.4703282292062327e-324",
    "1.401298464324817e-45", "7.006492321624085e-46", "7.006492321624086e-46",
    "1.1754943508222875e-38", "2.2250738585072014e-308",
    str(int(sys.float_info.max)), "-" + str(int(sys.float_info.max)),
    "340282346638528859811704183484516925440", "-340282346638528859811704183484516925440",
    "340282356779733661637539395458142568448", "0.30000000000000004", "0.3",
]
# Each type's limits to 1 .. 40 significant digits, either sign.
limits = [Fraction(sys.float_info.max), Fraction(struct.unpack("<f", b"\xff\xff\x7f\x7f")[0]),
          Fraction(5e-324), Fraction(2 ** -149), Fraction(sys.float_info.min),
          Fraction(2 ** -126), Fraction(2 ** 64), Fraction(2 ** 63), Fraction(2 ** 53 + 1),
          Fraction(1, 10), Fraction(2 ** 32), Fraction(2 ** 24 + 1)]
for q in limits:
    for k in (1, 2, 3, 6, 7, 8, 9, 15, 16, 17, 18, 20, 25, 30, 40):
        t = digits_of(q, k)
        numbers += [t, "-" + t]
# Random numbers of 1 .. 40 significant digits over the whole range.
for _ in range(900):
    k = random.randint(1, 40)
    m = random.randint(10 ** (k - 1), 10 ** k - 1)
    e = random.choice([random.randint(-330, 310), random.randint(-50, 40),
                       random.randint(-20, 5), random.randint(-46, 39)])
    sign = "-" if random.random() < 0.3 else ""
    form = random.random()
    if form < 0.4:
        t = "%s%de%d" % (sign, m, e)
    else:
        digits = str(m)
        point = random.randint(0, len(digits))
        t = sign + (digits[:point] or "0") + "." + digits[point:] + ("e%d" % (e + point - len(digits))
                                                                    if e + point - len(digits) else "")
        if t.endswith("."):
            t += "0"
    numbers.append(t)
# Doubles' and floats' own values, written out whole to 40 digits.
for _ in range(150):
    x = struct.unpack("<d", struct.pack("<Q", random.getrandbits(64) & 0x7FEFFFFFFFFFFFFF))[0]
    numbers.append(digits_of(Fraction(abs(x)), random.choice([17, 25, 40])) if x else "0")
    f = struct.unpack("<f", struct.pack("<I", random.getrandbits(32) & 0x7F7FFFFF))[0]
    numbers.append(digits_of(Fraction(abs(f)), random.choice([9, 10, 40])) if f else "0")

for t in numbers:
    number_case(t)

# Ranges: pairs of the numbers in order, infinities among them.
finite = [t for t in numbers if not Typed(t).infinite and not Typed(t).hex]
for _ in range(700):
    a, b = random.sample(finite, 2)
    if Typed(a).value > Typed(b).value:
        a, b = b, a
    number_case(a + ".." + b)
for a, b in [("-inf", "inf"), ("1e400", "inf"), ("-inf", "-1e400"), ("0", "inf"), ("-inf", "-0"),
             ("1e400", "1e500"), ("-1e500", "-1e400"), ("0..1e400".split("..")[0], "1e400"),
             ("1e20", "1e21"), ("18446744073709551615", "1e30"), ("-1e30", "-9223372036854775808"),
             ("9007199254740993.0", "9007199254740993.0"), ("0.1", "0.10000000000000001"),
             ("1e16", "10000000000000001"), ("-0", "0"), ("2.5e-324", "2.5e-324"),
             ("0x10", "0x20"), ("inf", "inf"), ("-inf", "-inf"), ("3.4028235e38", "inf")]:
    number_case(a + ".." + b)

for word in ("up", "down"):
    for t in ("0", "1", "0.1", "0.5", "1.5", "2", "1e-300", "0.30000000000000004", "1e16",
              "10000000000000001", "3.4028235e38", "1e10", "123456.789", "255", "65536",
              "1e-45", "9007199254740993", "1e300", "2e308", "1e-400"):
        by_case(word, t)

sys.stdout.write("\n".join(out) + "\n")
