// SPDX-License-Identifier: MIT
// duvoz batch IN... -o OUTDIR [-j N]: many IMG files in parallel. A file
// that fails is reported and skipped; the exit status says whether any did.
#include "commands.h"
#include "convert_job.h"
#include "diagnostics.h"
#include "progress.h"

#include "duvoz/host/error.h"
#include "duvoz/host/image_check.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace duvoz::tool {
namespace {

namespace fs = std::filesystem;
using duvoz::host::HostError;

struct BatchArgs {
  std::vector<std::string> inputs;
  std::string outputDir;
  std::string format = "png";
  unsigned jobs = 0;
  ConvertSettings settings;
};

struct Job {
  std::string input;
  std::string output;
  std::string problem;  // set when the job is refused before it runs
};

bool hasImgExtension(const fs::path &path) {
  std::string ext = path.extension().string();
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return ext == ".img";
}

// The *.img files below `top`, sorted, and the folders that cannot be read,
// each with its reason: a folder skipped without a word loses its files
// unnoticed. Symbolic links to folders are not followed (a loop would never
// end), as before.
void findImgFiles(const fs::path &top, std::vector<fs::path> &found,
                  std::vector<std::pair<fs::path, std::string>> &unreadable) {
  std::vector<fs::path> folders{top};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator it(folder, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      std::error_code typeError;
      if (!it->is_symlink(typeError) && it->is_directory(typeError))
        folders.push_back(it->path());
      else if (it->is_regular_file(typeError) && hasImgExtension(it->path()))
        found.push_back(it->path());
    }
    if (ec) unreadable.emplace_back(folder, "cannot read directory: " + ec.message());
  }
  std::sort(found.begin(), found.end());
  std::sort(unreadable.begin(), unreadable.end());
}

// Files named directly go to OUTDIR/NAME.EXT; files found in a directory keep
// their place below it, so equal names in different folders do not collide.
std::vector<Job> collectJobs(const BatchArgs &args, OutputFormat format) {
  std::vector<Job> jobs;
  const char *ext = formatExtension(format);
  for (const auto &input : args.inputs) {
    std::error_code ec;
    fs::path in(input);
    if (fs::is_directory(in, ec)) {
      std::vector<fs::path> found;
      std::vector<std::pair<fs::path, std::string>> unreadable;
      findImgFiles(in, found, unreadable);
      for (auto &[folder, reason] : unreadable) jobs.push_back({folder.string(), {}, std::move(reason)});
      for (const auto &file : found) {
        fs::path rel = file.lexically_relative(in);
        rel.replace_extension(ext);
        jobs.push_back({file.string(), (fs::path(args.outputDir) / rel).string(), {}});
      }
    } else {
      fs::path name = in.filename();
      name.replace_extension(ext);
      jobs.push_back({input, (fs::path(args.outputDir) / name).string(), {}});
    }
  }
  std::set<std::string> used;
  for (auto &job : jobs) {
    if (!job.problem.empty()) continue;
    if (!used.insert(job.output).second) job.problem = "output name " + job.output + " is already used by another input";
  }
  return jobs;
}

int runBatch(const ToolOptions &options, const BatchArgs &args) {
  ConvertSettings settings = args.settings;
  settings.format = formatNamed(args.format).value_or(OutputFormat::png);
  std::unique_ptr<duvoz::host::Module> module;
  try {
    module = std::make_unique<duvoz::host::Module>(duvoz::host::Module::find(options.modulePath));
  } catch (const HostError &e) {
    reportError(args.inputs.front(), e.what());
    return kExitFailure;
  }
  std::error_code ec;
  fs::create_directories(args.outputDir, ec);
  if (ec || !fs::is_directory(args.outputDir)) {
    reportError(args.outputDir, "cannot create the output directory: " + (ec ? ec.message() : "not a directory"));
    return kExitFailure;
  }

  std::vector<Job> jobs = collectJobs(args, *settings.format);
  std::atomic<size_t> next{0}, done{0}, failed{0}, warned{0}, forceable{0};
  std::atomic<uint64_t> lines{0};
  // The main thread sleeps until the last file is done (or, with a progress
  // bar, until it is time to redraw), so a batch ends when its work does.
  std::mutex doneMutex;
  std::condition_variable allDone;
  auto work = [&] {
    for (size_t i = next++; i < jobs.size(); i = next++) {
      const Job &job = jobs[i];
      try {
        if (!job.problem.empty()) throw HostError(job.problem);
        fs::create_directories(fs::path(job.output).parent_path());
        ConvertReport report = convertFile(*module, job.input, job.output, settings,
                                           [&lines](uint32_t, uint32_t) { ++lines; });
        for (const auto &warning : report.warnings) reportWarning(job.input, warning);
        if (!report.warnings.empty()) ++warned;
      } catch (const duvoz::host::ImageRefused &e) {
        // The advice that --force would convert it comes once, at the end.
        const bool forceCould = e.kind() == duvoz::host::ImageProblemKind::notShownAsStored;
        reportError(job.input, forceCould ? e.reason() : e.what());
        if (forceCould) ++forceable;
        ++failed;
      } catch (const HostError &e) {
        reportError(job.input, e.what());
        ++failed;
      } catch (const std::exception &e) {
        reportError(job.input, e.what());
        ++failed;
      }
      if (++done == jobs.size()) {
        std::lock_guard lock(doneMutex);
        allDone.notify_one();
      }
    }
  };

  unsigned threads = args.jobs != 0 ? args.jobs : std::max(1u, std::thread::hardware_concurrency());
  threads = static_cast<unsigned>(std::min<size_t>(threads, std::max<size_t>(jobs.size(), 1)));
  ProgressBar bar("files", jobs.size(), true);
  std::vector<std::thread> pool;
  if (jobs.size() <= 1) {
    work();  // one file: no thread to start, which on a busy machine can wait milliseconds for a core
  } else {
    for (unsigned t = 0; t < threads; ++t) pool.emplace_back(work);
  }
  {
    std::unique_lock lock(doneMutex);
    auto finished = [&] { return done == jobs.size(); };
    if (!bar.enabled()) {
      allDone.wait(lock, finished);
    } else {
      while (!allDone.wait_for(lock, std::chrono::milliseconds(100), finished)) {
        double seconds = bar.secondsElapsed();
        bar.update(done, std::to_string(static_cast<uint64_t>(double(lines) / std::max(seconds, 0.001))) + " lines/s");
      }
    }
  }
  for (auto &t : pool) t.join();
  bar.clear();

  if (forceable != 0) reportNote(forceAdvice("--force", forceable));
  char summary[200];
  // The three counts add up to the files: "converted" are those without a warning.
  std::snprintf(summary, sizeof summary, "batch: %zu converted, %zu with warnings, %zu failed (of %zu files), %llu lines in %.1f s",
                jobs.size() - failed - warned, warned.load(), failed.load(), jobs.size(),
                static_cast<unsigned long long>(lines.load()), bar.secondsElapsed());
  reportNote(summary);
  return failed != 0 ? kExitFailure : warned != 0 ? kExitWarning : 0;
}

}  // namespace

void addBatchCommand(CLI::App &app, ToolOptions &options) {
  auto args = std::make_shared<BatchArgs>();
  CLI::App *cmd = app.add_subcommand("batch", "Convert many IMG files in parallel (directories are searched for *.img)");
  cmd->footer(std::string(kExitStatusHelp) +
              " The summary line counts the files converted cleanly, those with warnings and those that failed.");
  cmd->add_option("inputs", args->inputs, "IMG files and directories")->required();
  cmd->add_option("-o,--output-dir", args->outputDir, "Directory for the converted files")
      ->required()
      ->option_text("DIR (required)");
  cmd->add_option("-j,--jobs", args->jobs, "Files converted at the same time (default: one per core)");
  cmd->add_option("-f,--format", args->format, "png, pnm or tiff")->check(CLI::IsMember({"png", "pnm", "tiff"}))->capture_default_str();
  cmd->add_option("--max-pixels", args->settings.limits.maxPixels, "Refuse images with more pixels than this")
      ->capture_default_str();
  cmd->add_flag("--strict", args->settings.strict, "Treat a warning as an error: no output is left for that file");
  cmd->add_flag("--force", args->settings.force,
                "Convert even when the module's image kind does not fit the file's plane count");
  cmd->callback([&options, args] { options.exitStatus = runBatch(options, *args); });
}

}  // namespace duvoz::tool
