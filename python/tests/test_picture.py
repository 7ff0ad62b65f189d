# SPDX-License-Identifier: MIT
import os
import struct
import subprocess
import sys
import threading

import numpy as np
import pytest

import duvoz
from conftest import SAMPLE_FILES, TOOL, forceable_files, python_reason, shown, tool_convert, tool_warnings


@pytest.mark.parametrize("path", SAMPLE_FILES, ids=lambda p: p.name)
def test_sample_matches_the_tool_or_is_refused_with_its_message(path):
    expected, refusal = tool_convert(path)
    if expected is None:
        with pytest.raises(duvoz.Error) as caught:
            duvoz.open(path)
        assert str(caught.value) == python_reason(refusal, path)
        return
    picture = duvoz.open(path)
    pixels = picture.to_numpy()
    assert (picture.width, picture.height) == (expected.shape[1], expected.shape[0])
    assert np.array_equal(shown(picture, pixels), expected)
    assert picture.warnings == tool_warnings(path)
    # The same picture from bytes and from a file object, and line by line.
    with open(path, "rb") as f:
        assert np.array_equal(duvoz.open(f).to_numpy(), pixels)
    assert np.array_equal(duvoz.open(path.read_bytes()).to_numpy(), pixels)
    assert np.array_equal(np.array(list(picture.rows())), pixels)


def test_pixel_layout_by_kind(samples):
    kinds = {}
    for path in samples:
        try:
            picture = duvoz.open(path)
        except duvoz.Error:
            continue
        kinds.setdefault(picture.kind, picture)
    for kind, picture in kinds.items():
        pixels = picture.to_numpy()
        if kind == "mono":
            assert pixels.dtype == bool and picture.palette is None
            assert picture.to_numpy(mono_dtype=np.uint8).max() <= 1
            # numpy.packbits' layout, a set bit white, the bits past the width 0.
            packed = picture.to_numpy(packed=True)
            assert np.array_equal(packed, np.packbits(pixels, axis=1))
            assert np.array_equal(np.array([row for row in picture.rows(packed=True)]), packed)
            continue
        with pytest.raises(duvoz.Error, match=f"^packed rows are for mono pictures only, not {kind}$"):
            picture.to_numpy(packed=True)
        if kind == "rgb24":
            assert pixels.shape == (picture.height, picture.width, 3) and picture.palette is None
        else:
            assert pixels.dtype == np.uint8 and pixels.shape == (picture.height, picture.width)
            assert pixels.max() < len(picture.palette)
    assert {"mono", "planar16"} <= kinds.keys()
    # Five white pixels: the three bits past them are 0, not the file's.
    assert duvoz.open(mono_file(5, [0x00, 0x07])).to_numpy(packed=True).tolist() == [[0xF8], [0xF8]]


def test_force_opens_what_the_tool_converts_with_force(tmp_path):
    refused = forceable_files(tmp_path)
    assert all(tool_convert(p)[0] is None and tool_convert(p, "--force")[0] is not None for p in refused)
    for path in refused:
        with pytest.raises(duvoz.Error, match=r"; force=True opens it anyway$"):
            duvoz.open(path)
        picture = duvoz.open(path, force=True)
        assert len(picture.warnings) == 1 and picture.warnings[0].endswith("; opened as force=True asks")
        assert np.array_equal(shown(picture, picture.to_numpy()), tool_convert(path, "--force")[0])
        assert picture.warnings == [w.replace("converted as --force asks", "opened as force=True asks")
                                    for w in tool_warnings(path, "--force")]


def test_header_description_is_the_tool_info(samples):
    path = next(p for p in samples if p.name == "jinnee4.img")
    info = duvoz.open(path).info()
    shown_by_tool = subprocess.run([TOOL, "info", str(path)], capture_output=True, text=True).stdout
    words = (
        f"version {info['version']}, header length {info['header_length']} words, planes {info['planes']}, "
        f"pattern length {info['pattern_length']}, pixel {info['pixel_width_um']} x {info['pixel_height_um']} µm, "
        f"{info['width']} x {info['height']} pixels, word 8 0x{info['word8']:04x}"
    )
    assert f"  header words:    {words}\n" in shown_by_tool
    assert f"  header tag:      {info['tag']}\n" in shown_by_tool
    assert f"  data starts at:  byte {info['data_offset']}\n" in shown_by_tool
    assert f"  variant:         {info['variant']}\n" in shown_by_tool
    colours_line = next(line for line in shown_by_tool.splitlines() if line.startswith("  colours:"))
    assert colours_line.endswith(info["colours_from"])
    assert f"  layout:          {info['layout']}\n" in shown_by_tool
    picture = duvoz.open(path)
    assert picture.pixel_size_um == (372, 372) and picture.variant == "XIMG"


def big_mono_file(path, width=8000, groups=120):
    """One plane, width x (255 x groups) pixels, every line drawn 255 times."""
    header = struct.pack(">8H", 1, 8, 1, 2, 85, 85, width, 255 * groups)
    line = b"\x00\x00\xff\xff" + (b"\x00" + bytes([250]) + b"\x0f\x55") * (width // 8 // 2 // 250)
    path.write_bytes(header + line * groups)
    return width, 255 * groups


def peak_memory_of(code):
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    return int(done.stdout.split()[-1])


def test_rows_keep_memory_flat_in_the_height(tmp_path):
    path = tmp_path / "tall.img"
    width, height = big_mono_file(path)
    measure = (
        "import resource, numpy, duvoz\n"
        f"picture = duvoz.open({str(path)!r}, max_pixels=duvoz.TOOL_MAX_PIXELS)\n"
        "before = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss\n"
        "count = 0\n"
        "for row in picture.rows():\n"
        "    count += int(row[1])\n"
        f"assert count == {height}, count\n"
        "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss - before)\n"
    )
    grown_kib = peak_memory_of(measure)
    whole_kib = width * height // 1024
    assert grown_kib < whole_kib / 50, (grown_kib, whole_kib)


@pytest.mark.parametrize("name,stops", [("fc1.img", [1, 700, 2236]), ("pc_condo.img", [0, 80, 159])])
def test_resume_in_another_process_equals_the_straight_decode(samples, tmp_path, name, stops):
    path = next(p for p in samples if p.name == name)
    whole = duvoz.open(path).to_numpy()
    for stop in stops:
        picture = duvoz.open(path)
        rows = [row for _, row in zip(range(stop), picture.rows())]
        assert picture.lines_done == stop
        record = picture.save_position()
        assert len(record) == 8
        out = tmp_path / f"rest{stop}.npy"
        code = (
            "import sys, numpy, duvoz\n"
            "picture = duvoz.open(sys.argv[1], resume=bytes.fromhex(sys.argv[2]))\n"
            "assert picture.first_line == int(sys.argv[4])\n"
            "numpy.save(sys.argv[3], picture.to_numpy())\n"
        )
        subprocess.run([sys.executable, "-c", code, str(path), record.hex(), str(out), str(stop)], check=True)
        rest = np.load(out)
        assert np.array_equal(np.concatenate([np.array(rows).reshape(-1, *whole.shape[1:]), rest]), whole)


def test_any_file_name_the_system_allows(samples, tmp_path):
    sample = next(p for p in samples if p.name == "pc_condo.img")
    odd = os.path.join(os.fsencode(tmp_path), b"caf\xe9 \n.img")
    with open(odd, "wb") as f:
        f.write(sample.read_bytes())
    # Not UTF-8: Python holds the name with surrogate escapes.
    assert np.array_equal(duvoz.open(os.fsdecode(odd)).to_numpy(), duvoz.open(sample).to_numpy())


def test_threads_decode_side_by_side(samples):
    paths = [p for p in samples if p.name in ("fc1.img", "ls.img", "thall.img", "pc_prsunlim.img")]
    expected = {p: duvoz.open(p).to_numpy() for p in paths}
    results = {}

    def decode(p, slot):
        results[slot] = (p, duvoz.open(p).to_numpy())

    threads = [threading.Thread(target=decode, args=(p, i)) for i, p in enumerate(paths * 3)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert len(results) == len(threads)
    assert all(np.array_equal(pixels, expected[p]) for p, pixels in results.values())


def test_bad_input_raises_the_host_library_message(tmp_path, samples):
    text = tmp_path / "notes.img"
    text.write_bytes(b"just some words, no picture\n")
    short = tmp_path / "short.img"
    short.write_bytes(b"\x00\x01\x00\x08")
    folder = tmp_path / "folder.img"
    folder.mkdir()
    for path in (short, folder, tmp_path / "missing.img", text):
        _, refusal = tool_convert(path)
        assert refusal is not None
        with pytest.raises(duvoz.Error) as caught:
            duvoz.open(path)
        assert isinstance(caught.value, ValueError)
        assert str(caught.value) == python_reason(refusal, path)
    with pytest.raises(duvoz.Error, match=r"^not a GEM IMG file \(4 bytes, too short for a header\)$"):
        duvoz.open(b"\x00\x01\x00\x08")

    sample = next(p for p in samples if p.name == "pc_condo.img")
    limited = subprocess.run([TOOL, "convert", str(sample), "-o", "-", "--max-pixels", "66143"],
                             capture_output=True, text=True)
    with pytest.raises(duvoz.Error, match=r"\(see max_pixels\)$") as caught:
        duvoz.open(sample, max_pixels=66143)
    assert str(caught.value) == python_reason(limited.stderr, sample)
    assert duvoz.open(sample, max_pixels=66144).width == 416
    with pytest.raises(duvoz.Error, match=r"^a position record is 8 bytes, not 3$"):
        duvoz.open(sample, resume=b"abc")
    past_end = struct.pack("=IHH", 16, 500, 0)
    with pytest.raises(duvoz.Error, match=r"^the position record is at line 500, past the last line 159$"):
        duvoz.open(sample, resume=past_end)
    with pytest.raises(duvoz.Error, match="^embedded null byte in the file name$"):
        duvoz.open(str(sample) + "\0.txt")
    with pytest.raises(TypeError):
        duvoz.open(12)
    with open(sample, "r") as f, pytest.raises(TypeError):
        duvoz.open(f)


def mono_file(width, lines):
    """A one-plane file of 8-pixel-wide lines, one bit-string record each."""
    return struct.pack(">8H", 1, 8, 1, 2, 85, 85, width, len(lines)) + b"".join(b"\x80\x01" + bytes([v]) for v in lines)


def test_a_file_replaced_after_open_decodes_what_was_opened(tmp_path):
    path = tmp_path / "swapped.img"
    path.write_bytes(mono_file(8, [0x0F, 0xF0]))
    picture = duvoz.open(path)
    running = picture.rows()
    first = next(running)
    # Another picture under the same name: a wide RGB header, no data.
    replacement = tmp_path / "replacement.img"
    replacement.write_bytes(struct.pack(">8H", 1, 8, 24, 2, 85, 85, 65535, 2000))
    os.replace(replacement, path)
    pixels = picture.to_numpy(mono_dtype=np.uint8)
    assert pixels.tolist() == [[1, 1, 1, 1, 0, 0, 0, 0], [0, 0, 0, 0, 1, 1, 1, 1]]
    assert picture.warnings == []
    assert first.tolist() == pixels[0].astype(bool).tolist()
    assert next(running).tolist() == pixels[1].astype(bool).tolist()


def open_descriptors():
    return len(os.listdir("/proc/self/fd"))


def test_an_open_picture_holds_one_file_descriptor(samples):
    path = next(p for p in samples if p.name == "pc_condo.img")
    before = open_descriptors()
    pictures = [duvoz.open(path) for _ in range(40)]
    assert open_descriptors() == before + 40
    expected = pictures[0].to_numpy()
    assert all(np.array_equal(p.to_numpy(), expected) for p in pictures)
    for p in pictures[:20]:
        next(p.rows())
    assert open_descriptors() == before + 40
    del pictures, p
    assert open_descriptors() == before


@pytest.mark.parametrize("codes_at, outcome", [
    (0x8000_1000, None),  # past 2 GiB: the record reaches its lines
    (0xFFFF_FFF8, "its data goes on past 4 GiB, where the module's 32-bit file positions end (stopped at line 1)"),
])
def test_records_past_2_gib_resume_and_data_past_4_gib_is_an_error(tmp_path, codes_at, outcome):
    path = tmp_path / "huge.img"
    header = mono_file(8, [0] * 3)[:16]
    codes = b"".join(b"\x80\x01" + bytes([v]) for v in (0x12, 0x34, 0x56))
    with open(path, "wb") as f:  # sparse: a few KB on disk
        f.write(header)
        f.seek(codes_at)
        f.write(codes)
        f.truncate((4 << 30) + 16384)
    picture = duvoz.open(path, resume=struct.pack("=IHH", codes_at, 0, 0))
    if outcome is None:
        # A set bit of the file is black, True is white.
        assert np.packbits(~picture.to_numpy(), axis=1).ravel().tolist() == [0x12, 0x34, 0x56]
        return
    with pytest.raises(duvoz.Error) as raised:
        picture.to_numpy()
    assert str(raised.value) == outcome


def test_a_record_where_the_data_ends_on_a_block_boundary_resumes():
    # 4096 bytes in all, the last record a line drawn 64 times: the record
    # after the last line points at the end of the data, where the module
    # finds nothing to seek to.
    rng = np.random.default_rng(3)
    lines = b"".join(b"\x80\x01" + bytes([int(v)]) for v in rng.integers(0, 256, 1357)) + b"\x81\x01"
    data = lines + b"\x00\x00\xff\x40" + b"\x80\x01\xaa"
    blob = struct.pack(">8H", 1, 8, 1, 2, 85, 85, 8, 1359 + 64) + data
    assert len(blob) == 4096
    whole = duvoz.open(blob).to_numpy()
    for stop in (1358, 1380, 1423):
        picture = duvoz.open(blob)
        rows = [row for _, row in zip(range(stop), picture.rows())]
        later = duvoz.open(blob, resume=picture.save_position())
        assert later.first_line == stop
        assert np.array_equal(np.concatenate([np.array(rows).reshape(-1, 8), later.to_numpy()]), whole)


LYING_MODULE = os.environ.get("DUVOZ_TEST_LYING_MODULE")


# What each step gives in a process of its own (the package loads its
# module once): to_numpy(), to_numpy(packed=True), counting rows(), and
# Pillow's load.
LIE_STEPS = (
    "import sys, duvoz\n"
    "from PIL import Image\n"
    "import duvoz.pillow\n"
    "def step(do):\n"
    "    try:\n"
    "        print(do())\n"
    "    except duvoz.Error as e:\n"
    "        print(e)\n"
    "if sys.argv[2] == 'numpy':\n"
    "    picture = duvoz.open(sys.argv[1])\n"
    "    step(lambda: picture.to_numpy().shape)\n"
    "    step(lambda: picture.to_numpy(packed=True).shape)\n"
    "    step(lambda: sum(1 for _ in picture.rows()))\n"
    "else:\n"
    "    with Image.open(sys.argv[1]) as image:\n"
    "        step(lambda: image.load() and image.size)\n"
)


@pytest.mark.skipif(not LYING_MODULE, reason="DUVOZ_TEST_LYING_MODULE (the build's lying module) is not set")
@pytest.mark.parametrize("told, numpy, packed, rows, pillow", [
    # Opened as 8 x 1 mono, decoded by a module that says wide RGB (as the
    # module did for a file replaced after open).
    # (Pillow's load opens the file again: its module then says RGB of a
    # one-plane file.)
    ("4 8 1 1 1; 32 8000 2000 24 2000", "the module delivered a line of another size or kind than the picture's",
     None, "1", "this kind of IMG file is not shown: its colours would be wrong; force=True opens it anyway"),
    ("4 8 1 1 100000", "the module delivered more lines than the header announces", None, "1", "(8, 1)"),
    ("4 8 4 1 2", "decoding stopped at line 2 of 4", None, "decoding stopped at line 2 of 4",
     "decoding stopped at line 2 of 4"),
    ("4 64 2 1 2; 4 64 2 0 2", "the module delivered a short line", None, "2", "the module delivered a short line"),
    # A picture of another size at load than at open.
    ("4 8 1 1 1; 4 16 1 1 1", "the module delivered a line of another size or kind than the picture's", None, "1",
     "the file has changed since it was opened"),
])
def test_no_row_goes_past_the_array_whatever_the_module_reports(tmp_path, told, numpy, packed, rows, pillow):
    path = tmp_path / "told.img"
    path.write_bytes(mono_file(8, [0x0F]))
    env = dict(os.environ, DUVOZ_MODULE=LYING_MODULE, DUVOZ_LYING_HEADERS=told)
    said = []
    for steps in ("numpy", "pillow"):
        done = subprocess.run([sys.executable, "-c", LIE_STEPS, str(path), steps], env=env, capture_output=True,
                              text=True)
        assert done.returncode == 0, done.stderr
        said += done.stdout.splitlines()
    assert said == [numpy, packed or numpy, rows, pillow]
