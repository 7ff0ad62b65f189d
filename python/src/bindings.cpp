// SPDX-License-Identifier: MIT
// The extension module duvoz._duvoz: the picture of picture.h and the tool's
// own file conversion, with the GIL released while the module decodes. The
// Python package (duvoz/__init__.py) gives them their public shape.
#include "picture.h"

#include "convert_job.h"
#include "diagnostics.h"
#include "progress.h"

#include "duvoz/host/error.h"
#include "duvoz/host/image_check.h"
#include "duvoz/host/image_kind.h"
#include "duvoz/host/img_variant.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

namespace py = pybind11;
using duvoz::host::HostError;
using duvoz::python::Picture;
using duvoz::python::PictureSource;

namespace {

std::optional<ImgSave> recordOf(const std::optional<py::bytes> &resume) {
  if (!resume) return std::nullopt;
  std::string bytes = *resume;
  if (bytes.size() != sizeof(ImgSave))
    throw HostError("a position record is " + std::to_string(sizeof(ImgSave)) + " bytes, not " +
                    std::to_string(bytes.size()));
  ImgSave saved{};
  std::memcpy(&saved, bytes.data(), sizeof saved);
  return saved;
}

// `source` is called with the GIL released: opening a file may wait on a
// slow disk or a network share.
template <typename Source>
std::unique_ptr<Picture> openPicture(Source &&source, const std::optional<py::bytes> &resume, uint64_t maxPixels,
                                     bool force) {
  auto record = recordOf(resume);
  py::gil_scoped_release unlocked;
  return std::make_unique<Picture>(source(), record, duvoz::host::ImageLimits{maxPixels}, force);
}

py::dict infoOf(const Picture &p) {
  const auto &raw = p.raw();
  py::dict d;
  d["version"] = raw.version;
  d["header_length"] = raw.headerLength;
  d["planes"] = raw.planes;
  d["pattern_length"] = raw.patternLength;
  d["pixel_width_um"] = raw.pixelWidthUm;
  d["pixel_height_um"] = raw.pixelHeightUm;
  d["width"] = raw.width;
  d["height"] = raw.height;
  d["word8"] = raw.word8 ? py::object(py::int_(*raw.word8)) : py::object(py::none());
  d["tag"] = raw.tag.empty() ? py::object(py::none()) : py::object(py::str(raw.tag));
  d["file_size"] = raw.fileSize;
  d["data_offset"] = raw.dataOffset();
  const auto facts = duvoz::host::classifyVariant(raw);
  d["variant"] = duvoz::host::variantName(facts.variant);
  d["colours_from"] = duvoz::host::colourSourceText(facts.colours);
  d["layout"] = duvoz::host::layoutText(raw, facts);
  d["image_kind"] = duvoz::host::imageKindName(p.imageKind());
  d["bits_per_pixel"] = p.header().bitsPerPixel;
  return d;
}

// A C-contiguous uint8 array of `rows` rows as `packed` asks.
py::array_t<uint8_t> rowsArray(const Picture &p, size_t rows, bool packed) {
  if (p.imageKind() == KIND_RGB24 && !packed) return py::array_t<uint8_t>({rows, size_t{p.width()}, size_t{3}});
  return py::array_t<uint8_t>({rows, p.rowBytes(packed)});
}

}  // namespace

PYBIND11_MODULE(_duvoz, m) {
  m.doc() = "GEM IMG pictures through the duvoz_oza module";
  static py::exception<HostError> error(m, "Error", PyExc_ValueError);
  py::register_exception_translator([](std::exception_ptr pending) {
    try {
      if (pending) std::rethrow_exception(pending);
    } catch (const HostError &e) {
      PyErr_SetString(error.ptr(), e.what());
    }
  });

  py::class_<Picture>(m, "Picture")
      .def_property_readonly("width", &Picture::width)
      .def_property_readonly("height", &Picture::height)
      .def_property_readonly("kind", [](const Picture &p) { return duvoz::host::imageKindName(p.imageKind()); })
      .def_property_readonly("first_line", &Picture::firstLine)
      .def_property_readonly("open_warnings", &Picture::openWarnings)
      .def_property_readonly("variant",
                             [](const Picture &p) {
                               return duvoz::host::variantName(duvoz::host::classifyVariant(p.raw()).variant);
                             })
      .def_property_readonly("palette",
                             [](const Picture &p) -> py::object {
                               if (p.palette().empty()) return py::none();
                               py::list colours;
                               for (const auto &c : p.palette()) colours.append(py::make_tuple(c.red, c.green, c.blue));
                               return colours;
                             })
      .def("info", &infoOf)
      .def(
          "decode_all",
          [](Picture &p, bool packed) {
            auto array = rowsArray(p, size_t{p.height()} - p.firstLine(), packed);
            uint8_t *out = array.mutable_data();
            std::vector<std::string> warnings;
            {
              py::gil_scoped_release unlocked;
              warnings = p.decodeAll(out, packed);
            }
            return py::make_tuple(array, warnings);
          },
          py::arg("packed") = false)
      // The next lines of the running decode, at most `count`, as an array;
      // None after the last line.
      .def(
          "next_rows",
          [](Picture &p, uint32_t count, bool packed) -> py::object {
            count = std::min(count, p.linesLeft());
            auto array = rowsArray(p, count, packed);
            uint8_t *out = array.mutable_data();
            uint32_t got = 0;
            {
              py::gil_scoped_release unlocked;
              got = p.nextRows(out, count, packed);
            }
            if (got == 0) return py::none();
            if (got == count) return array;
            return array[py::slice(0, got, 1)];
          },
          py::arg("count"), py::arg("packed") = false)
      // The same as bytes, for Pillow's decoders, which read only bytes.
      .def(
          "next_band",
          [](Picture &p, uint32_t count, bool packed) -> py::object {
            count = std::min(count, p.linesLeft());
            const size_t rowBytes = p.rowBytes(packed);
            PyObject *band = PyBytes_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(rowBytes * count));
            if (band == nullptr) throw py::error_already_set();
            auto owned = py::reinterpret_steal<py::bytes>(band);
            auto *out = reinterpret_cast<uint8_t *>(PyBytes_AS_STRING(band));
            uint32_t got = 0;
            {
              py::gil_scoped_release unlocked;
              got = p.nextRows(out, count, packed);
            }
            if (got == 0) return py::none();
            if (got == count) return owned;
            return py::bytes(reinterpret_cast<const char *>(out), rowBytes * got);
          },
          py::arg("count"), py::arg("packed") = false)
      .def_property_readonly("lines_done", &Picture::linesDone)
      .def("save_position", [](Picture &p) {
        ImgSave saved = p.savePosition();
        return py::bytes(reinterpret_cast<const char *>(&saved), sizeof saved);
      });

  m.def(
      "open_path",
      [](const std::string &path, const std::optional<py::bytes> &resume, uint64_t maxPixels, bool force) {
        return openPicture([&path] { return PictureSource::ofPath(path); }, resume, maxPixels, force);
      },
      py::arg("path"), py::arg("resume") = py::none(), py::arg("max_pixels") = duvoz::host::kDefaultMaxPixels,
      py::arg("force") = false);
  m.def(
      "open_bytes",
      [](const py::bytes &data, const std::string &name, const std::optional<py::bytes> &resume,
         uint64_t maxPixels, bool force) {
        std::string_view view = data;
        auto bytes = std::make_shared<const std::vector<uint8_t>>(view.begin(), view.end());
        return openPicture([&] { return PictureSource::ofBytes(std::move(bytes), name); }, resume, maxPixels,
                           force);
      },
      py::arg("data"), py::arg("name"), py::arg("resume") = py::none(),
      py::arg("max_pixels") = duvoz::host::kDefaultMaxPixels, py::arg("force") = false);

  // The tool's conversion of one file, as each file of `duvoz batch`: the
  // output's folders made, the same refusals, the same output bytes, whole
  // or not at all. Answers ("ok", warnings, lines), ("failed", reason,
  // lines) or, for a refusal that --force would convert, ("forceable",
  // reason without the advice, lines); the texts as bytes (a file name in
  // them need not be UTF-8), the lines those decoded, which the tool's
  // summary counts also for a file that fails.
  m.def(
      "convert_file",
      [](const std::string &input, const std::string &output, const std::string &format, uint64_t maxPixels,
         bool force, bool strict) {
        duvoz::tool::ConvertSettings settings;
        settings.format = duvoz::tool::formatNamed(format);
        if (!settings.format) throw HostError("unknown output format " + format);
        settings.limits.maxPixels = maxPixels;
        settings.force = force;
        settings.strict = strict;
        uint64_t lines = 0;
        std::vector<std::string> warnings;
        std::string failure;
        const char *status = "ok";
        {
          py::gil_scoped_release unlocked;
          try {
            std::filesystem::create_directories(std::filesystem::path(output).parent_path());
            warnings = duvoz::tool::convertFile(duvoz::python::packageModule(), input, output, settings,
                                                [&lines](uint32_t, uint32_t) { ++lines; })
                           .warnings;
          } catch (const duvoz::host::ImageRefused &e) {
            const bool forceable = e.kind() == duvoz::host::ImageProblemKind::notShownAsStored;
            status = forceable ? "forceable" : "failed";
            failure = forceable ? e.reason() : e.what();
          } catch (const std::exception &e) {
            status = "failed";
            failure = e.what();
          }
        }
        if (std::string_view(status) != "ok") return py::make_tuple(status, py::bytes(failure), lines);
        py::list texts;
        for (const auto &warning : warnings) texts.append(py::bytes(warning));
        return py::make_tuple("ok", texts, lines);
      },
      py::arg("input"), py::arg("output"), py::arg("format") = "png",
      py::arg("max_pixels") = duvoz::host::kDefaultMaxPixels, py::arg("force") = false, py::arg("strict") = false);
  m.def("format_extension", [](const std::string &format) {
    auto known = duvoz::tool::formatNamed(format);
    if (!known) throw HostError("unknown output format " + format);
    return std::string(duvoz::tool::formatExtension(*known));
  });
  m.attr("DEFAULT_MAX_PIXELS") = duvoz::host::kDefaultMaxPixels;
  // The tool's messages on stderr and its progress bar, so that a batch run
  // from Python reads like one of the tool.
  m.def("report_error", &duvoz::tool::reportError);
  m.def("report_warning", &duvoz::tool::reportWarning);
  m.def("report_note", &duvoz::tool::reportNote);
  m.def("force_advice", &duvoz::tool::forceAdvice);
  py::class_<duvoz::tool::ProgressBar>(m, "ProgressBar")
      .def(py::init([](const std::string &unit, uint64_t total) {
        return std::make_unique<duvoz::tool::ProgressBar>(unit, total, true);
      }))
      .def("update", &duvoz::tool::ProgressBar::update, py::arg("done"), py::arg("extra") = "")
      .def("clear", &duvoz::tool::ProgressBar::clear)
      .def("seconds_elapsed", &duvoz::tool::ProgressBar::secondsElapsed);

  // The host library's test of the first header words, for Pillow's
  // "is this file mine" question (16 bytes are enough).
  m.def("is_gem_img_header", [](const py::bytes &prefix) {
    std::string_view bytes = prefix;
    if (bytes.size() < duvoz::host::kMinImgFileSize) return false;
    auto raw = duvoz::host::parseRawImgHeader(reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size(),
                                              bytes.size());
    return duvoz::host::isGemImg(raw);
  });
  m.def("module_path", [] { return duvoz::python::packageModule().path(); });
}
