#!/usr/bin/env python3
"""Writes the threshold seeds into tests/fuzz/seeds: inputs that put each
rule of Enginewatch exactly on its threshold, where a comparison that is one
step off fires, plus a pass or two of Eyepoint. Mutation rarely lands on the
exact value, so the short run starts from them.

The bytes follow plugins_fuzz.cpp's decoding through FuzzedDataProvider,
which takes every number from the end of the input, most significant byte
first: change both together.
"""
import os
import struct
import sys

# Operations of LLVMFuzzerTestOneInput and ChangeWorld.
KEY, CAMERA, UPDATE, MESSAGE, WORLD = 0, 1, 2, 3, 4
NAME, STATE, SOUND, ACTIVE_CAMERA, APPLY_CAMERA, VARIABLE = 0, 1, 2, 3, 4, 5
VARIABLES = ["rpm1", "oilT", "eCHT", "thro", "sped", "alti", "vsi_", "chSw", "mfSS"]
INTEGER_VARIABLES = {"chSw", "mfSS"}
EDGES = {1400: 11, 171: 12, 45: 13, 2000: 14, 90: 16}  # indices into AnyDouble's table


class Input:
    def __init__(self):
        self.taken = []  # bytes in the order the provider takes them

    def byte(self, value):
        self.taken.append(value)
        return self

    def whole(self, value):  # AnyDouble, a whole number in [-3000, 5000]
        r = value + 3000
        return self.byte(3).byte(r >> 8).byte(r & 0xFF)

    def real(self, value):  # AnyDouble, one of its edge values, else whole or any bits
        if value in EDGES:
            return self.byte(1).byte(EDGES[value])
        if float(value).is_integer() and -3000 <= value <= 5000:
            return self.whole(int(value))
        self.byte(0)
        for b in struct.pack(">d", value):
            self.byte(b)
        return self

    def small(self, value):  # AnyInt32 in [-2, 3]
        return self.byte(1).byte(value + 2)

    def kt27(self):
        return self.byte(WORLD).byte(NAME).byte(1).byte(0)

    def state(self, flag):
        return self.byte(WORLD).byte(STATE).small(flag)

    def sound(self, status):
        return self.byte(WORLD).byte(SOUND).byte(1).small(status)

    def set(self, code, value):
        self.byte(WORLD).byte(VARIABLE).byte(VARIABLES.index(code)).byte(1)
        return self.small(value) if code in INTEGER_VARIABLES else self.real(value)

    def engine(self, state, rpm, oil, cht, carb=0):
        self.state(state).set("rpm1", rpm).set("oilT", oil).set("eCHT", cht).set("chSw", carb)
        return self.set("thro", 0.9)

    def update(self):
        return self.byte(UPDATE)

    def camera(self, position, angles, shared):
        self.byte(CAMERA)
        for v in list(position) + list(angles):
            self.real(v)
        return self.byte(1 if shared else 0)

    def key(self, index, modifier):  # index into KeyPass's table, modifier in [-1, 2]
        return self.byte(KEY).byte(1).byte(index).byte(1).byte(modifier + 1)

    def intr(self):
        return self.byte(WORLD).byte(ACTIVE_CAMERA).byte(0)

    def data(self):
        return bytes(reversed(self.taken))


def seeds():
    s = {}
    s["carb-heat-at-rpm-1400"] = Input().kt27().sound(1).engine(1, 1400, 60, 100, carb=1).update()
    s["cht-at-171"] = Input().kt27().sound(1).engine(0, 1000, 60, 171).update()
    s["oil-at-45"] = Input().kt27().sound(1).engine(0, 2500, 45, 150).update()
    s["cold-oil-at-rpm-2000"] = Input().kt27().sound(1).engine(0, 2000, 30, 150).update()
    s["ratio-21-without-state-flag"] = Input().kt27().sound(1).engine(0, 2100, 60, 100).update()
    s["ratio-20-with-state-flag"] = Input().kt27().sound(1).engine(1, 2000, 60, 100).update()
    s["cht-at-90"] = Input().kt27().sound(1).engine(0, 2000, 60, 90).update()
    s["every-rule-twice"] = (Input().kt27().sound(0).engine(0, 4000, 30, 180).update().update()
                             .engine(1, 2500, 30, 100, carb=1).update())
    s["camera-keys-shared-array"] = (Input().kt27().intr().key(1, 1).key(1, 1).key(3, 0).key(2, 1)
                                     .camera([100, -20, 7], [0, 1], True)
                                     .camera([1, 2, 3], [-1, 2], False))
    return s


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "seeds")
    for name, seed in seeds().items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(seed.data())


if __name__ == "__main__":
    main()
