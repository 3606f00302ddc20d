// The command line of cafit-batch: options, operands and the messages for a bad one.
#include "options.hpp"

#include <cafit/processors.hpp>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace cafit::batch {

// The short synopsis, which leaves out the --merge, --help and --version forms. usage_text opens
// with the same lines, so a changed option has to be edited in both.
const char* const usage_line =
    "usage: cafit-batch [--models] [--pair P [--tm-average] [--tm-length L] [--tm-d0 D]] "
    "[--scores]\n"
    "                   [-o DIR] [-j JOBS] [-l LIST] [--shard K/N]\n"
    "                   [--chain ID] [--model N] [--reference-chain ID] [--reference-model N]\n"
    "                   [--superposed DIR [--superposed-by S]] REFERENCE [MODEL...]\n"
    "       cafit-batch --complex [--models] [--chains A,B] [--reference-chains A,B] [--mapping "
    "M:R]\n"
    "                   [--allowed-mismatches N] [--pair P] [--capri-peptide] [--mapping-by O]\n"
    "                   [--stereo-parameters FILE] [...] REFERENCE [MODEL...]\n"
    "       cafit-batch --matrix PREFIX [--models] [--pair P] [-j JOBS] [-l LIST] [--shard K/N]\n"
    "                   [--cluster T] [STRUCTURE...]";

// The full help, a raw string whose line breaks and quotes are printed as they stand. A closing
// parenthesis followed directly by a double quote would end the literal, so the text must not
// contain that pair.
const char* const usage_text =
    R"(usage: cafit-batch [--models] [--pair P [--tm-average] [--tm-length L] [--tm-d0 D]] [--scores]
                   [-o DIR] [-j JOBS] [-l LIST] [--shard K/N]
                   [--chain ID] [--model N] [--reference-chain ID] [--reference-model N]
                   [--superposed DIR [--superposed-by S]] REFERENCE [MODEL...]
       cafit-batch --complex [--models] [--chains A,B] [--reference-chains A,B] [--mapping M:R]
                   [--allowed-mismatches N] [--pair P] [--capri-peptide] [--mapping-by O]
                   [--stereo-parameters FILE] [...] REFERENCE [MODEL...]
       cafit-batch --matrix PREFIX [--models] [--pair P] [-j JOBS] [-l LIST] [--shard K/N]
                   [--cluster T] [STRUCTURE...]
       cafit-batch --merge TABLE...
       cafit-batch --merge --matrix PREFIX [-j JOBS] [--cluster T] BLOCK...
       cafit-batch --help | --version

Compares every model with the reference as "cafit MODEL REFERENCE" does, the reference
read once and the models on a pool of threads, and writes one TSV table on standard
output, one row per model in the order given (the models on the command line first,
then those of LIST):

  model  length  reference_length  common  rmsd  drmsd  status  message  numbering_hint

status is "ok", "no-common-residues", "no-c-alpha" or "error"; message says why a
row failed; numbering_hint, where residues paired by number have different names in
more than 1 of 10 pairs (of 10 or more), says the numbering may differ.
The exit status is 0 when every row is "ok", 1 when any row failed, 2 when the
batch could not start.

  --pair number|sequence|identical|structure
               pair residues by number (the default), by aligning the sequences, by
               aligning them and keeping identical residues only, or by aligning the
               structures by their shapes alone; with sequence pairing the table gets the
               columns aligned, identity, alignment1, alignment2, with structure pairing
               tm_reference, tm_model (the TM-scores normalised by the reference's length
               and by the model's, 5 decimals), identity, alignment1, markers, alignment2
  --tm-average, --tm-length L, --tm-d0 D
               with --pair structure, the columns tm_average, tm_length and tm_d0 after
               tm_model: the TM-scores normalised by the average length, by L residues,
               and with d0 = D A (by the reference's length), as cafit's options
  --scores     the model-quality scores of each row as cafit --scores finds them, in the
               columns tm_score, maxsub, gdt_ts, gdt_ha, lddt after drmsd (4 decimals)
  --models     every model of each file (MODEL/ENDMDL, pdbx_PDB_model_num) a row of its
               own, with a column model_number after model; the reference's first
               model is the reference
  -o DIR       keep each model's displacement file in DIR as NAME.disp
  --chain ID, --model N
               read that chain (the PDB chain column, auth_asym_id in mmCIF) or that
               model of each model file, as cafit --chain1 and --model1 do
  --reference-chain ID, --reference-model N
               the same for the reference
  --superposed DIR
               write each model file whole, moved onto the reference by its fit, to
               DIR as NAME.pdb or NAME.cif (the model's own format by its name, .gz
               kept); not with --models
  --superposed-by tm|maxsub|gdt_ha|gdt_ts
               move by that score's superposition instead of the fit
  --complex    compare every model with the reference as "cafit --complex MODEL
               REFERENCE" does (the reference's chains and interfaces found once), with
               the columns
                 model  model_chains  reference_chains  mapped  mapping  interfaces
                 dockq  class  qs_score  qs_best  oligo_lddt  weighted_lddt  tm_score
                 rmsd  pairs  status  message
               (the chains taken and mapped, the mapping as DockQ writes it, the mean
               DockQ of the interfaces and its class, the QS-score, the oligomeric and
               weighted lDDT, the assembly's TM-score, RMSD and pairs; status
               "no-chain-mapped" where no chain maps); with --models every model of
               each file; --superposed moves each by the assembly's fit (tm: by its
               TM-score's). With it, as cafit takes them: --chains and
               --reference-chains (cafit's --chains1, --chains2), --mapping,
               --allowed-mismatches, --pair number|sequence|structure, --capri-peptide,
               --mapping-by dockq|rmsd, --stereo-parameters; not -o, --scores, --chain
  -j JOBS      threads (a number, or a percentage of the processors such as 50%;
               default: one per available processor)
  -l LIST      read further models from LIST, one path a line ("-": standard input);
               empty lines and lines starting with "#" are passed over; every -l
               adds its list, in the order given
  --shard K/N  compare only the models at positions K, K+N, K+2N... (1 <= K <= N);
               the table gets a first column "row", the position in the whole list
  --merge      join the tables of shards 1..N into the table of one run
  --matrix PREFIX
               compare every pair of the structures instead (each pair fitted once, the
               earlier onto the later) and write the RMSD and the distance RMSD matrices
               as PREFIX.rmsd.tsv, PREFIX.drmsd.tsv, PREFIX.rmsd.npy, PREFIX.drmsd.npy
               (float32), the names in PREFIX.labels.txt; with --pair structure also the
               TM-scores normalised by the row's structure and by the column's,
               PREFIX.tm_row.* and PREFIX.tm_column.* (5 decimals in the .tsv, float64 in
               the .npy), and with --tm-average and --tm-length PREFIX.tm_average.* and
               PREFIX.tm_length.* (no --tm-d0); with --shard K/N only the shard's blocks
               of the matrix, as PREFIX.K-of-N.block, which --merge --matrix PREFIX joins
               into the files of one run
  --cluster T  with --matrix: cut the structures into clusters at T on the RMSD (pairs
               at or below T A are neighbours), with --pair structure on the TM-score
               (pairs whose larger TM-score, mostly by the shorter structure, is at or
               above T); greedily, the structure with the most neighbours first; write
               PREFIX.clusters.tsv
  -h, --help   this text
  --version    the version

Options may stand anywhere; "--" ends them, so that a model named "-o" can follow it.
A progress bar goes to standard error when it is a terminal. See cafit(1).
)";

namespace {

// The most threads -j takes, whether given as a number or worked out from a percentage: 1024
// passes, 1025 is refused.
constexpr unsigned max_jobs = 1024;

// Since this never returns, the parse functions below can end in a call to it without a return
// value: each returns from inside its checks, and whatever falls through is a bad value. It sets
// StartError's second argument, which the -S message in parse_options leaves out.
[[noreturn]] void bad_usage(const std::string& message) {
  throw StartError(message, true);
}

// True for one to nine decimal digits and nothing else: no sign, no space, not empty. The limit of
// nine keeps the largest value, 999999999, below 2^31, so to_long cannot overflow and its result
// fits an std::int32_t.
bool all_digits(std::string_view s) {
  if (s.empty() || s.size() > 9) return false;
  for (const char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// Takes only text that all_digits has accepted, as it checks nothing itself: "407" goes 4, 40,
// 407. Any other character would be added in as if it were a digit.
long to_long(std::string_view s) {
  long v = 0;
  for (const char c : s) v = v * 10 + (c - '0');
  return v;
}

// A model number: a whole number in decimal.
std::int32_t parse_model(const std::string& option, const std::string& value) {
  // The sign is taken off first because all_digits refuses it: "-3" is checked as "3" and negated
  // afterwards. A lone "-" leaves nothing and is refused, as is "+3".
  std::string_view digits(value);
  const bool negative = !digits.empty() && digits.front() == '-';
  if (negative) digits.remove_prefix(1);
  if (all_digits(digits)) {
    const long n = to_long(digits);
    // The narrowing loses nothing, as nine digits fit in 32 bits with either sign.
    return static_cast<std::int32_t>(negative ? -n : n);
  }
  bad_usage(option + " wants a model number, not '" + value + "'");
}

// A job count from 1 to max_jobs, given directly or as a share of the available processors. The
// range is checked after the percentage is worked out, so both forms obey the same limits.
unsigned parse_jobs(const std::string& value) {
  std::string_view digits(value);
  const bool percent = !digits.empty() && digits.back() == '%';
  if (percent) digits.remove_suffix(1);
  if (all_digits(digits)) {
    long n = to_long(digits);
    // Multiplied before it is divided, as integer division first would turn every share below 100%
    // into 0. With 8 processors "50%" gives 400 / 100 = 4, and fractions are dropped.
    if (percent) n = n * static_cast<long>(available_processors()) / 100;
    // A small share of few processors still gets one thread: "10%" of 4 is 40 / 100 = 0, raised to
    // 1. "0%" is not raised and so fails the range check, just as "0" does.
    if (percent && n < 1 && to_long(digits) > 0) n = 1;
    if (n >= 1 && n <= static_cast<long>(max_jobs)) return static_cast<unsigned>(n);
  }
  bad_usage("-j wants a number of jobs, not '" + value + "'");
}

// The value of --tm-length or --tm-d0: a decimal number above 0 (as std::from_chars reads it),
// to the nearest float.
double parse_positive(const std::string& option, const std::string& value, const char* what) {
  // Parsed as a float and widened only on return, so the double carries the float's rounding:
  // "0.1" comes back as about 0.1000000015.
  float v = 0.0f;
  const char* end = value.data() + value.size();
  const auto [stop, fault] = std::from_chars(value.data(), end, v);
  // The whole text must be used up, so "100x" is refused because parsing stops at the "x". The
  // comparison is written as a negation so that NaN, which is not above 0, fails too; infinity
  // passes it and is caught by the last test.
  if (value.empty() || fault != std::errc() || stop != end || !(v > 0.0f) || !std::isfinite(v)) {
    bad_usage(option + " wants " + what + ", not '" + value + "'");
  }
  return static_cast<double>(v);
}

// Splits at the first slash and needs plain digits on both sides, so "1/2/3" fails on its second
// part, "2/3".
Shard parse_shard(const std::string& value) {
  const auto slash = value.find('/');
  if (slash != std::string::npos) {
    const std::string_view k = std::string_view(value).substr(0, slash);
    const std::string_view n = std::string_view(value).substr(slash + 1);
    if (all_digits(k) && all_digits(n)) {
      const Shard shard{to_long(k), to_long(n)};
      // K from 1 to N also means N is at least 1. A count of 0 therefore cannot come from the
      // command line, which matters because shard_size in the model source takes 0 to mean that
      // there are no shards.
      if (shard.index >= 1 && shard.index <= shard.count) return shard;
    }
  }
  bad_usage("--shard wants K/N with 1 <= K <= N, not '" + value + "'");
}

// A threshold in decimal ("0.5", "2", ".75"), read straight to the nearest float.
float parse_threshold(const std::string& value) {
  // Characters are counted before anything is converted, because strtof alone would also take
  // signs, exponents, "inf" and trailing text. "0.5" counts two digits and one point.
  std::size_t digits = 0;
  std::size_t points = 0;
  for (const char c : value) {
    if (c >= '0' && c <= '9') {
      ++digits;
    } else if (c == '.') {
      ++points;
    } else {
      // Clearing the count marks the value as bad, whatever digits came before: "1e5" stops at the
      // "e" with 0 digits and is refused below.
      digits = 0;
      break;
    }
  }
  // At least one digit is needed, so "." is refused while ".75" and "2." pass; a second point, as
  // in "1.2.3", is refused.
  if (digits > 0 && points <= 1 && value.size() <= 32) {
    const float t = std::strtof(value.c_str(), nullptr);
    if (std::isfinite(t)) return t;
  }
  bad_usage("--cluster wants a threshold such as 0.5 or 2.0, not '" + value + "'");
}

// The options with a value that belong to --complex. --capri-peptide takes no value, so
// parse_options records it in its own branch. A new option of this kind has to be named here as
// well as in the list of options with values.
bool is_complex_option(const std::string& name) {
  return name == "--chains" || name == "--reference-chains" || name == "--mapping" ||
         name == "--allowed-mismatches" || name == "--mapping-by" || name == "--stereo-parameters";
}

}  // namespace

// Reads the arguments from left to right, each value checked as it is met and a bad one ending the
// parse with StartError. A repeated option replaces its earlier value, except -l, which adds a
// list. Reading starts at argv[0], so the caller must pass the arguments without the program's
// name. Rules between options wait until the loop is over, as options may come in any order.
Options parse_options(int argc, const char* const* argv) {
  Options o;
  for (int i = 0; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--") {
      // Takes everything that is left as operands, without looking at it, so the outer loop has
      // nothing more to read.
      for (++i; i < argc; ++i) o.operands.emplace_back(argv[i]);
      break;
    }
    // A lone "-" and an empty argument are shorter than two characters and count as operands too.
    if (arg.size() < 2 || arg[0] != '-') {  // an operand; options may follow it
      o.operands.push_back(arg);
      continue;
    }
    if (arg[1] == '-') {
      // Only the first "=" separates name and value, so a value may hold more of them. Without
      // one, substr takes the whole argument as the name.
      const auto eq = arg.find('=');
      const std::string name = arg.substr(0, eq);
      if (name == "--shard" || name == "--matrix" || name == "--pair" || name == "--cluster" ||
          name == "--chain" || name == "--model" || name == "--reference-chain" ||
          name == "--reference-model" || name == "--superposed" || name == "--superposed-by" ||
          name == "--tm-length" || name == "--tm-d0" || name == "--chains" ||
          name == "--reference-chains" || name == "--mapping" || name == "--allowed-mismatches" ||
          name == "--mapping-by" || name == "--stereo-parameters") {
        std::string value;
        if (eq != std::string::npos) {
          // "--chain=" gives an empty value here and does not reach for the next argument; whether
          // empty is allowed is up to the option's own branch.
          value = arg.substr(eq + 1);
        } else if (i + 1 < argc) {
          // The next argument is taken whatever it looks like, so "--model -1" reads -1 as the
          // value and not as an option.
          value = argv[++i];
        } else {
          bad_usage("option " + name + " needs a value");
        }
        // Only the first such option is kept; an empty string means that none has been given.
        if (is_complex_option(name) && o.first_complex_option.empty()) {
          o.first_complex_option = name;
        }
        if (name == "--shard") {
          o.shard = parse_shard(value);
        } else if (name == "--cluster") {
          o.cluster = true;
          // Checks the text before the line below reads it again, so strtod sees only digits and
          // at most one point.
          o.cluster_threshold = parse_threshold(value);
          // The same text read a second time as a double, not widened from the float: "0.7" is
          // about 0.69999999 as a float, and a score compared with that would meet a slightly
          // lower threshold.
          o.cluster_score_threshold = std::strtod(value.c_str(), nullptr);
        } else if (name == "--chains") {
          o.complex_asked.model_chains = split_chain_names(value);
        } else if (name == "--reference-chains") {
          o.complex_asked.reference_chains = split_chain_names(value);
        } else if (name == "--mapping") {
          o.complex_asked.mapping = value;
        } else if (name == "--allowed-mismatches") {
          if (!all_digits(value))
            bad_usage("--allowed-mismatches wants a number of residues, not '" + value + "'");
          o.complex_asked.allowed_mismatches = static_cast<std::int32_t>(to_long(value));
        } else if (name == "--mapping-by") {
          if (value != "dockq" && value != "rmsd")
            bad_usage("--mapping-by takes dockq or rmsd, not '" + value + "'");
          // The check above leaves just two words, so whatever is not "rmsd" is "dockq".
          o.complex_asked.objective =
              value == "rmsd" ? MappingObjective::least_rmsd : MappingObjective::dockq;
        } else if (name == "--stereo-parameters") {
          o.complex_asked.stereo_parameters = value;
        } else if (name == "--tm-length") {
          o.structure_scores.by_length = parse_positive(name, value, "a length above 0");
        } else if (name == "--tm-d0") {
          o.structure_scores.d0 = parse_positive(name, value, "a distance above 0");
        } else if (name == "--chain") {
          o.model_read.chain = value;
        } else if (name == "--reference-chain") {
          o.reference_read.chain = value;
        } else if (name == "--model") {
          o.model_read.model = parse_model(name, value);
        } else if (name == "--reference-model") {
          o.reference_read.model = parse_model(name, value);
        } else if (name == "--superposed") {
          if (value.empty()) bad_usage("--superposed wants a directory");
          o.superposed_dir = value;
        } else if (name == "--superposed-by") {
          ScoreSuperposition which = ScoreSuperposition::tm;
          if (!set_score_superposition(value, which)) {
            bad_usage("--superposed-by takes " + std::string(score_superposition_words) +
                      ", not '" + value + "'");
          }
          o.superposed_by = which;
        } else if (name == "--pair") {
          // Serves only to test the word and is then dropped. The word itself is stored, and
          // compare_options and complex_options turn it into settings later.
          CompareOptions asked;
          if (!set_pairing(value, asked))
            bad_usage("--pair takes " + std::string(pairing_words) + ", not '" + value + "'");
          o.pair = value;
          // Tells a typed "--pair number" from no --pair at all, a difference complex_options
          // depends on.
          o.pair_given = true;
        } else {
          // The last branch takes every name of the list above that no earlier branch has claimed,
          // which is --matrix alone. An option added to that list without a branch of its own
          // would be stored as the matrix prefix.
          if (value.empty()) bad_usage("--matrix wants a prefix for its files");
          o.matrix = value;
        }
      } else if (name == "--complex" && eq == std::string::npos) {
        // Options without a value match only where there is no "=", so "--complex=yes" ends up as
        // an unknown option.
        o.complex = true;
      } else if (name == "--capri-peptide" && eq == std::string::npos) {
        o.complex_asked.capri_peptide = true;
        if (o.first_complex_option.empty()) o.first_complex_option = name;
      } else if (name == "--merge" && eq == std::string::npos) {
        o.merge = true;
      } else if (name == "--models" && eq == std::string::npos) {
        o.models = true;
      } else if (name == "--scores" && eq == std::string::npos) {
        o.scores = true;
      } else if (name == "--tm-average" && eq == std::string::npos) {
        o.structure_scores.by_average = true;
      } else if (name == "--help" && eq == std::string::npos) {
        o.help = !o.version;  // the first of the two asked for
      } else if (name == "--version" && eq == std::string::npos) {
        o.version = !o.help;
      } else {
        bad_usage("unknown option " + name);
      }
      continue;
    }
    // Short options, possibly clustered as getopts takes them: -j2, -ho DIR.
    for (std::size_t k = 1; k < arg.size(); ++k) {
      // Each letter is looked at in turn: -h takes no value and lets the next letter follow, while
      // the others use up the rest of the argument.
      const char c = arg[k];
      if (c == 'h') {
        o.help = !o.version;
        continue;
      }
      if (c != 'o' && c != 'j' && c != 'l' && c != 'S')
        bad_usage(std::string("unknown option -") + c);
      std::string value;
      if (k + 1 < arg.size()) {
        // The rest of the argument is the value where there is any, so "-j2" gives "2"; otherwise
        // the next argument is taken. An "=" is not skipped: "-j=2" gives "=2", which parse_jobs
        // refuses.
        value = arg.substr(k + 1);
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        bad_usage(std::string("option -") + c + " needs a value");
      }
      if (c == 'o') {
        o.out_dir = value;
      } else if (c == 'j') {
        o.jobs = parse_jobs(value);
      } else if (c == 'l') {
        o.lists.push_back(value);
      } else {
        // S is let through the letter check above so that it gets this advice and not "unknown
        // option".
        throw StartError(
            "-S is no longer supported: run one shard on each host with --shard K/N and join "
            "the tables with --merge (see cafit(1))");
      }
      // The value has used up the argument. Going on would read its characters as options, so that
      // "-j2" would fail on "2".
      break;
    }
  }
  const StructureAlignmentOptions& tm = o.structure_scores;
  // Checked after the loop because --pair may stand behind the --tm options. A length or d0 of 0
  // means not asked for, as parse_positive lets no 0 through.
  if ((tm.by_average || tm.by_length > 0.0 || tm.d0 > 0.0) && o.pair != "structure") {
    bad_usage("--tm-average, --tm-length and --tm-d0 are scores of --pair structure");
  }
  return o;
}

ComplexOptions complex_options(const Options& options) {
  ComplexOptions c = options.complex_asked;
  // Pairing by number has to be asked for in so many words; the default word alone does not turn
  // it on. "structure" sets the pairing by shape on the next line, and any other word sets
  // neither.
  c.pair_by_number = options.pair == "number" && options.pair_given;
  if (options.pair == "structure") c.structural_pairing = shape_pairing();
  return c;
}

// The settings for comparing single chains, built from defaults at each call. The result of
// set_pairing can be ignored because parse_options has already tried the same word. The extra
// TM-scores are copied over whole afterwards, so they stand as asked for, whatever the pairing
// sets.
CompareOptions compare_options(const Options& options) {
  CompareOptions c;
  set_pairing(options.pair, c);  // a word parse_options took
  c.structure_scores = options.structure_scores;
  return c;
}

}  // namespace cafit::batch
