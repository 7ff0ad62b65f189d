import os
import struct
import subprocess
import sys
import threading

import numpy as np
import pytest

import duvoz
from conftest import SAMPLE_FILES, TOOL, shown, tool_convert


@pytest.mark.parametrize("path", SAMPLE_FILES, ids=lambda p: p.name)
def test_sample_matches_the_tool_or_is_refused_with_its_message(path):
    expected, refusal = tool_convert(path)
    if expected is None:
        with pytest.raises(duvoz.Error) as caught:
            duvoz.open(path)
        assert refusal == f"duvoz: {path}: {caught.value}\n"
        return
    picture = duvoz.open(path)
    pixels = picture.to_numpy()
    assert (picture.width, picture.height) == (expected.shape[1], expected.shape[0])
    assert np.array_equal(shown(picture, pixels), expected)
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
        elif kind == "rgb24":
            assert pixels.shape == (picture.height, picture.width, 3) and picture.palette is None
        else:
            assert pixels.dtype == np.uint8 and pixels.shape == (picture.height, picture.width)
            assert pixels.max() < len(picture.palette)
    assert {"mono", "planar16"} <= kinds.keys()


def test_header_description_is_the_tool_info(samples):
    path = next(p for p in samples if p.name == "jinnee4.img")
    info = duvoz.open(path).info()
    shown_by_tool = subprocess.run([TOOL, "info", str(path)], capture_output=True, text=True).stdout
    words = (
        f"version {info['version']}, header length {info['header_length']} words, planes {info['planes']}, "
        f"pattern length {info['pattern_length']}, pixel {info['pixel_width_um']} x {info['pixel_height_um']} um, "
        f"{info['width']} x {info['height']} pixels, word 8 0x{info['word8']:04x}"
    )
    assert f"  header words:    {words}\n" in shown_by_tool
    assert f"  header tag:      {info['tag']}\n" in shown_by_tool
    assert f"  data starts at:  byte {info['data_offset']}\n" in shown_by_tool
    assert f"  variant:         {info['variant']}\n" in shown_by_tool
    assert f"  colours from:    {info['colours_from']}\n" in shown_by_tool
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
        f"picture = duvoz.open({str(path)!r})\n"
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
        assert refusal == f"duvoz: {path}: {caught.value}\n"
    with pytest.raises(duvoz.Error, match=r"^not a GEM IMG file \(4 bytes, too short for a header\)$"):
        duvoz.open(b"\x00\x01\x00\x08")

    sample = next(p for p in samples if p.name == "pc_condo.img")
    limited = subprocess.run([TOOL, "convert", str(sample), "-o", "-", "--max-pixels", "66143"],
                             capture_output=True, text=True)
    with pytest.raises(duvoz.Error) as caught:
        duvoz.open(sample, max_pixels=66143)
    assert limited.stderr == f"duvoz: {sample}: {caught.value}\n"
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
