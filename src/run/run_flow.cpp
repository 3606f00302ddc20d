// One comparison from the command line to the last line written.
#include "run/run_flow.hpp"

#include <cstring>
#include <string_view>

#include "input/ca_trace.hpp"
#include "input/pairing.hpp"
#include "output/displacement_file.hpp"
#include "run/report.hpp"
#include "run/stores.hpp"
#include "text/files.hpp"

namespace cafit {

namespace {

Arguments the_arguments{0, nullptr};
RunStores stores;  // zero-filled static storage

// Entry k of pdb as a file-name text; an entry that no argument filled names no file.
std::string_view pdb_entry(const RunRequest& request, int k) {
  if (request.names < k) return std::string_view();
  return std::string_view(request.pdb[k - 1], argument_length);
}

}  // namespace

RunStores& run_stores() {
  return stores;
}

void reset_run() {
  std::memset(static_cast<void*>(&stores), 0, sizeof stores);
  reset_files();
}

void set_arguments(const Arguments& args) {
  the_arguments = args;
}

void run_driver() {
  RunRequest& request = stores.request;
  switch (read_command_line(the_arguments, request)) {
    case Start::usage:
      print_usage();
      return;
    case Start::count_message:
      message_line("Error, please enter two PDB files");
      return;
    case Start::run:
      break;
  }

  Nres& nres = stores.nres;
  Stru& stru = stores.stru;
  read_ca_trace(pdb_entry(request, 1), TraceSlot{&nres.count1, nres.resnum1, stores.resname1,
                                                 stores.x1, stores.y1, stores.z1});
  read_ca_trace(pdb_entry(request, 2),
                TraceSlot{&nres.count2, nres.resnum2, stores.resname2, stru.x2, stru.y2, stru.z2});

  Align& align = stores.align;
  pair_residues(nres.resnum1, nres.count1, nres.resnum2, nres.count2, align);
  if (align.n == 0) {
    message_line("There is no common residues in the input structures");
    return;
  }
  copy_paired_coordinates(align, stores.x1, stores.y1, stores.z1, stru.x2, stru.y2, stru.z2,
                          stores.r_1, stores.r_2);

  // Every weight is 1.0 for the whole run; only the first n are ever read.
  for (int32_t k = 0; k < align.n; ++k) stores.w[k] = 1.0;

  const FitResult fit =
      fit_and_report(ReportInput{pdb_entry(request, 1), pdb_entry(request, 2), nres.count1,
                                 nres.count2, align.n, stores.r_1, stores.r_2, stores.w});

  if (request.output_request) {
    write_displacement_file(
        std::string_view(request.output_name, argument_length),
        TraceView{nres.count1, nres.resnum1, stores.resname1, stores.x1, stores.y1, stores.z1},
        stru.x2, stru.y2, stru.z2, fit.u, fit.t, DisplacementStore{stru.dx, stru.dy, stru.dz});
  }
}

}  // namespace cafit
