// SPDX-License-Identifier: MIT
// The test host: everything a test, fuzzer or property test needs to play
// the viewer host against the filter without a real host.
//
//   memory_file.h      MemoryDisk / MemoryFile: in-memory VwBlockFile with a call log and faults
//   output_recorder.h  OutputRecorder: recording output routines and scripted break answers
//   img_builder.h      ImgHeader / ImgCodes: IMG files built in memory
//   module_record.h    ModuleRecord: one record driven through the entry table (the drivers' base)
//   decode_run.h       decode / decodeBytes: one whole decode through the public entry points
//   samples.h          the real sample files beside the repository
//   alloc_failure.h    AllocFailure: makes the module's heap allocations fail
//
// Link the target duvoz_test_host; it brings the module's code (duvoz_core) along.
#pragma once

#include "tests/support/alloc_failure.h"
#include "tests/support/decode_run.h"
#include "tests/support/img_builder.h"
#include "tests/support/memory_file.h"
#include "tests/support/module_record.h"
#include "tests/support/output_recorder.h"
#include "tests/support/samples.h"
