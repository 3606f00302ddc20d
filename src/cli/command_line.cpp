// The command line: argument texts, the usage text and the walk into file names.
#include "cli/command_line.hpp"

#include <algorithm>
#include <cafit/error.hpp>
#include <cafit/version.hpp>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "text/failure.hpp"
#include "text/messages.hpp"
#include "text/text.hpp"

namespace cafit {

namespace {

// The text must hold argument_length bytes, as argument_text leaves it: the view spans all of them
// without looking for a terminating zero, so a plain C string must not be passed here.
bool argument_is(const char* text, std::string_view literal) {
  return texts_equal(std::string_view(text, argument_length), literal);
}

// The value after --pair: how the residues are paired. Like every argument it is a text of
// blanks after its characters, so the word is taken without its trailing blanks.
void read_pairing(const char* value, CompareOptions& options) {
  const std::string reason = "--pair takes " + std::string(pairing_words);
  // When --pair is the last argument, argument_text fills the buffer with blanks, so a missing
  // value arrives here as a blank text. It is told apart from a wrong word so that the message can
  // say that no value was given.
  if (argument_is(value, " "))
    throw Error(Error::Kind::content, "no value for --pair", reason, "", 0);
  const std::string_view text = trim_trailing_blanks(std::string_view(value, argument_length));
  if (!set_pairing(text, options)) {
    throw Error(Error::Kind::content, "bad value '" + std::string(text) + "' for --pair", reason,
                "", 0);
  }
}

// Returns the error rather than throwing it, so that each caller's own throw shows where control
// leaves. The option and the quoted value form the place, and the caller supplies the reason.
Error bad_value(std::string_view option, std::string_view value, const std::string& reason) {
  return Error(Error::Kind::content, "bad value " + quoted(value) + " for " + std::string(option),
               reason, "", 0);
}

// The value after --model1 or --model2: a model number, a whole number in decimal.
std::int32_t read_model_number(std::string_view option, std::string_view value) {
  std::int32_t number = 0;
  const char* end = value.data() + value.size();
  // std::from_chars reads as far as the characters fit and reports where it stopped. Comparing
  // that place with the end turns away "2x", which would otherwise read as 2, and a number too
  // large for 32 bits comes back as a fault. A leading minus is part of what it accepts, so "-1"
  // gives -1, while "+1" is refused.
  const auto [stop, fault] = std::from_chars(value.data(), end, number);
  if (value.empty() || fault != std::errc() || stop != end) {
    throw bad_value(option, value, std::string(option) + " takes a model number");
  }
  return number;
}

// The value after --superposed-by: a score whose superposition moves structure 1.
ScoreSuperposition read_superposition(std::string_view value) {
  // The start value is never returned for a bad word, since a false result from
  // set_score_superposition leads to the throw below.
  ScoreSuperposition which = ScoreSuperposition::tm;
  if (!set_score_superposition(value, which)) {
    throw bad_value("--superposed-by", value,
                    "--superposed-by takes " + std::string(score_superposition_words));
  }
  return which;
}

// The value after --tm-length or --tm-d0: a decimal number above 0 (as std::from_chars reads
// it: no sign, no blanks), to the nearest float.
double read_positive(std::string_view option, std::string_view value, const char* takes) {
  float v = 0.0f;
  const char* end = value.data() + value.size();
  const auto [stop, fault] = std::from_chars(value.data(), end, v);
  // The text "inf" parses without a fault, so isfinite has to refuse it. Writing !(v > 0) instead
  // of v <= 0 also refuses a NaN, for which both comparisons are false. Zero and "-3" parse as
  // well and are stopped by the same test.
  if (value.empty() || fault != std::errc() || stop != end || !(v > 0.0f) || !std::isfinite(v)) {
    throw bad_value(option, value, std::string(option) + " takes " + takes);
  }
  // The value was rounded to float before it is widened, so "0.1" becomes the double nearest to
  // the float 0.1, about 0.1000000015, and not the double 0.1. Parsing straight into a double
  // would change the scores in their last digits.
  return static_cast<double>(v);
}

// What an option that takes the argument after it whole (besides -o and --pair) takes, as
// its message says it; null for any other word.
const char* value_option(std::string_view word) {
  // The result serves two ends: read_command_line takes a non-null pointer as the sign that the
  // word is one of these options, and puts the same text into the message for a missing or bad
  // value. A word added here also needs its branch in read_option_value.
  if (word == "--tm-length") return "a length above 0 (residues)";
  if (word == "--tm-d0") return "a distance above 0 (A)";
  if (word == "--chain1" || word == "--chain2") return "a chain id";
  if (word == "--model1" || word == "--model2") return "a model number";
  if (word == "--superposed") return "a file name";
  // The pointer is later appended to a std::string as a C string, so the characters of
  // score_superposition_words must be followed by a zero byte.
  if (word == "--superposed-by") return score_superposition_words.data();
  return nullptr;
}

// The value of such an option set in the request.
void read_option_value(std::string_view option, const char* value, RunRequest& request) {
  // The last character picks the structure: --chain2 and --model2 give index 1, --chain1 and
  // --model1 index 0. The other options end in something else and also land on index 0, but their
  // branches do not use this reference.
  ReadOptions& read = request.read_options[option.back() == '2' ? 1 : 0];
  StructureAlignmentOptions& tm = request.compare_options.structure_scores;
  if (option == "--tm-length") {
    tm.by_length = read_positive(option, value, value_option(option));
  } else if (option == "--tm-d0") {
    tm.d0 = read_positive(option, value, value_option(option));
  } else if (option == "--chain1" || option == "--chain2") {
    read.chain = value;
  } else if (option == "--model1" || option == "--model2") {
    read.model = read_model_number(option, value);
  } else if (option == "--superposed") {
    request.superposed_name = value;
  } else {
    // Reached by --superposed-by, the one word of value_option that is not tested above. Another
    // word added there without a branch of its own would have its value read here as the name of a
    // score.
    request.superposed_by = read_superposition(value);
  }
}

// What an option of --complex that takes the argument after it takes, as its message says it;
// null for any other word.
const char* complex_value_option(std::string_view word) {
  // As with value_option, a non-null result both marks the word as an option with a value and
  // words the message. read_command_line asks this function first, and read_complex_value must
  // have a branch for each word named here.
  if (word == "--chains1" || word == "--chains2") return "chain ids separated by commas";
  if (word == "--mapping") return "a mapping MODEL:REFERENCE such as AB:BA, AB*:BA* or :AB";
  if (word == "--allowed-mismatches") return "a number of residues, 0 or more";
  if (word == "--mapping-by") return "dockq or rmsd";
  if (word == "--stereo-parameters") return "a file name";
  return nullptr;
}

// Stores the value of one option for which complex_value_option gave a text. A bad value throws
// before its field is set; the caller catches the error and keeps it until the whole command line
// has been read.
void read_complex_value(std::string_view option, std::string_view value,
                        RunRequest::ComplexRequest& complex) {
  if (option == "--chains1" || option == "--chains2") {
    // The digit at the end of the option chooses the side: --chains1 fills the model's list at
    // index 0 and --chains2 the reference's at index 1. The assignment replaces a list given
    // earlier.
    complex.chains[option.back() == '2' ? 1 : 0] = split_chain_names(value);
  } else if (option == "--mapping") {
    complex.mapping = std::string(value);
  } else if (option == "--allowed-mismatches") {
    std::int32_t n = 0;
    const char* end = value.data() + value.size();
    const auto [stop, fault] = std::from_chars(value.data(), end, n);
    // A minus sign is valid to std::from_chars, so "-1" parses cleanly and the range needs its own
    // test. Zero is allowed.
    if (value.empty() || fault != std::errc() || stop != end || n < 0) {
      throw bad_value(option, value, "--allowed-mismatches takes a number of residues, 0 or more");
    }
    complex.allowed_mismatches = n;
  } else if (option == "--mapping-by") {
    if (value != "dockq" && value != "rmsd") {
      throw bad_value(option, value, "--mapping-by takes dockq or rmsd");
    }
    // The value was checked just above to be one of two words, so whatever is not "rmsd" here is
    // "dockq". A third objective would need both places changed.
    complex.objective = value == "rmsd" ? MappingObjective::least_rmsd : MappingObjective::dockq;
  } else {
    // The remaining word is --stereo-parameters. The name is stored as given, and the file is not
    // opened while the command line is read.
    complex.stereo_parameters = std::string(value);
  }
}

// What --complex does not take, and what only --complex takes; null when all is well.
std::optional<Error> complex_refusal(const RunRequest& request) {
  // Looks at the finished request, not at the arguments one by one, because options may stand in
  // any order and a conflict can be known only after the last of them. The tests run from top to
  // bottom and the first that holds gives the message, so a command line with several conflicts
  // reports one.
  const RunRequest::ComplexRequest& complex = request.complex;
  auto refuse = [](const std::string& place, const std::string& reason) {
    return std::optional<Error>(Error(Error::Kind::content, place, reason, "", 0));
  };
  if (!complex.on) {
    // first_option holds the earliest option on the command line that belongs to --complex,
    // recorded while the arguments are read. The message can therefore name the very word the user
    // typed.
    if (!complex.first_option.empty()) {
      return refuse(complex.first_option + " without --complex",
                    complex.first_option + " is an option of the comparison of complexes");
    }
    return std::nullopt;
  }
  if (request.output_request) {
    return refuse("-o with --complex",
                  "-o lists one chain's displacements; --superposed writes the moved model");
  }
  if (request.scores) {
    return refuse("--scores with --complex",
                  "--complex prints the scores of every mapped chain without it");
  }
  if (request.read_options[0].chain || request.read_options[1].chain) {
    return refuse(
        std::string(request.read_options[0].chain ? "--chain1" : "--chain2") + " with --complex",
        "with --complex, --chains1 and --chains2 choose the chains of the complexes");
  }
  const StructureAlignmentOptions& tm = request.compare_options.structure_scores;
  // Unset lengths and distances are 0 and read_positive lets nothing else than values above 0
  // through, so "> 0" means that the option was given. The choice of name below follows the same
  // order as this test.
  if (tm.by_average || tm.by_length > 0.0 || tm.d0 > 0.0) {
    return refuse(std::string(tm.by_average        ? "--tm-average"
                              : tm.by_length > 0.0 ? "--tm-length"
                                                   : "--tm-d0") +
                      " with --complex",
                  "--complex scores each mapped chain and the assembly by the reference's lengths");
  }
  // An absent --superposed-by passes, and so does tm given outright. The other scores are refused,
  // since the assembly offers the superposition of its TM-score alone.
  if (request.superposed_by && *request.superposed_by != ScoreSuperposition::tm) {
    return refuse("bad value " + quoted(score_superposition_word(*request.superposed_by)) +
                      " for --superposed-by",
                  "with --complex, --superposed-by takes tm (the assembly's TM-score)");
  }
  return std::nullopt;
}

// The edits (insertions, deletions, substitutions of one byte) that make a into b.
std::size_t edit_distance(std::string_view a, std::string_view b) {
  // One row of the table of distances is enough. Before round i, row[j] is the number of edits
  // from the first i - 1 bytes of a to the first j bytes of b; it starts with i - 1 = 0, where j
  // insertions are needed.
  std::vector<std::size_t> row(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    std::size_t diagonal = row[0];
    row[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // row[j] still belongs to the previous round here and must be saved before it is
      // overwritten, because the next column needs it as its diagonal.
      const std::size_t above = row[j];
      // The three choices are dropping a byte of a, inserting a byte of b, and matching or
      // substituting. For a = "ab" and b = "b" the row goes from 0 1 to 1 1 and then 2 1, so the
      // answer is 1, the deletion of "a".
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// The refusal of an argument that begins with "-" and is no option.
Error unknown_option(std::string_view word) {
  // An empty result means that no option is near enough to suggest, and the reason then lists the
  // options instead. The list is written out by hand and has to follow changes to the options.
  const std::string near = nearest_option(word);
  std::string reason = "did you mean " + near + "?";
  if (near.empty()) {
    reason =
        "the options are -o, --pair, --tm-average, --tm-length, --tm-d0, --scores, --json, "
        "--chain1, --chain2, --model1, --model2, --superposed, --superposed-by, --complex and its "
        "options, --help and --version";
  }
  reason += " (a file of that name goes after --)";
  return Error(Error::Kind::content, "unknown option " + quoted(word), reason, "", 0);
}

}  // namespace

// Gives the option, with its dashes, that an unknown word most likely stands for, or an empty
// text. The tries go from strict to loose: a single letter, then a word that begins an option,
// then an option that begins the word, and last the fewest edits. Each try ends the search when it
// succeeds.
std::string nearest_option(std::string_view word) {
  // Without its dashes: "-score", "--score" and "score" all mean scores.
  while (!word.empty() && word.front() == '-') word.remove_prefix(1);
  // A word of dashes alone has nothing left to compare. Without this return it would count as a
  // beginning of every name, and the shortest would be suggested.
  if (word.empty()) return "";
  // Earlier names win a tie of edits: the options of old before the newer ones.
  static constexpr std::string_view names[] = {"o",
                                               "pair",
                                               "scores",
                                               "json",
                                               "help",
                                               "version",
                                               "chain1",
                                               "chain2",
                                               "model1",
                                               "model2",
                                               "superposed-by",
                                               "superposed",
                                               "tm-average",
                                               "tm-length",
                                               "tm-d0",
                                               "complex",
                                               "chains1",
                                               "chains2",
                                               "mapping",
                                               "mapping-by",
                                               "allowed-mismatches",
                                               "capri-peptide",
                                               "stereo-parameters"};
  const auto with_dashes = [](std::string_view name) {
    return (name.size() == 1 ? "-" : "--") + std::string(name);
  };
  // One letter: the option it begins (-v: --version, -s: --scores).
  if (word.size() == 1) {
    // The first name in the table with that letter wins, so the order of the table is part of the
    // result: "p" gives --pair, "c" gives --chain1 and "m" gives --model1, although later names
    // begin with the same letters.
    for (const std::string_view name : names) {
      if (name.front() == word.front()) return with_dashes(name);
    }
    return "";
  }
  std::string best;
  // A beginning of an option ("--superpose"): the shortest option it begins; an option with
  // more after it ("--pair=sequence"): the longest option it begins with.
  std::string_view begun, begins;
  for (const std::string_view name : names) {
    if (name.size() == 1) continue;
    // "superpose" begins both superposed-by and superposed, and the shorter, superposed, is taken.
    // The strict comparison keeps the earlier of two names of equal length, so "chain" gives
    // --chain1 and not --chain2.
    if (name.substr(0, word.size()) == word && (begun.empty() || name.size() < begun.size())) {
      begun = name;
    }
    // Here the longest name wins, as the more specific one: "mapping-by=rmsd" begins with both
    // mapping and mapping-by, and the suggestion is --mapping-by.
    if (word.substr(0, name.size()) == name && name.size() > begins.size()) begins = name;
  }
  if (!begun.empty()) return with_dashes(begun);
  if (!begins.empty()) return with_dashes(begins);
  std::size_t best_distance = 3;  // at most two edits away
  for (const std::string_view name : names) {
    if (name.size() == 1) continue;
    const std::size_t d = edit_distance(word, name);
    // Each improvement lowers the limit, and a tie leaves the earlier name in place. "chian1" is
    // two substitutions from chain1, which is below the start limit of 3, while chain2 needs three
    // and is not considered.
    if (d < best_distance && d < name.size()) {
      best_distance = d;
      best = with_dashes(name);
    }
  }
  return best;
}

// Numbers the arguments from 1, so argument p is values[p - 1]. A number outside the command line
// gives a text of blanks instead of a failure, which lets read_command_line step past the end
// after -o or --pair without a test of its own.
void argument_text(const Arguments& args, int p, char* text) {
  if (p < 1 || p > args.count) {
    std::memset(text, ' ', argument_length);
    return;
  }
  const char* value = args.values[p - 1];
  // strnlen stops at argument_length, so a longer argument is cut to the size of the buffer.
  // Options whose values must be kept whole are read from args.values instead.
  set_text(text, argument_length, std::string_view(value, strnlen(value, argument_length)));
}

// Reads the arguments in one pass into the request and says what to do next. A wrong argument does
// not stop the pass: the first error is kept in refusal and thrown near the end, so that --help,
// --version or a too short command line takes precedence. The request may be partly filled when
// the result is not Start::run or when an error is thrown.
Start read_command_line(const Arguments& args, RunRequest& request) {
  char text[argument_length];
  argument_text(args, 1, text);
  // With no arguments the text is all blanks, so that case and a blank first argument meet in the
  // same test. "-h" has this meaning in first place only; further on it is an unknown option, for
  // which --help is suggested.
  if (argument_is(text, " ") || argument_is(text, "?") || argument_is(text, "-h")) {
    return Start::usage;
  }
  const int count = args.count;
  // Arguments as the count test counts them: -o and its name count, as they always have;
  // --pair and its value, --scores, --json, --help, --version and -- do not.
  int counted = 0;
  Start asked = Start::run;  // --help or --version, the first one given
  std::optional<Error> refusal;
  // The argument as its text has it, without the blanks that fill it (a name is not looked
  // at past its first byte).
  const auto word_at = [&args](int p) {
    // Unlike argument_text this reads the table directly, so p must lie between 1 and count.
    const char* value = args.values[p - 1];
    // An argument that does not begin with "-" comes back as at most one byte, which the size test
    // in the main loop then takes for a file name.
    return value[0] == '-'
               ? trim_trailing_blanks(std::string_view(value, strnlen(value, argument_length)))
               : std::string_view(value, value[0] == '\0' ? 0 : 1);
  };
  // --complex anywhere before "--" changes what --pair takes: it is looked for first.
  for (int p = 1; p <= count && word_at(p) != "--"; ++p) {
    // A separate pass is needed because "--pair structure --complex" must mean the same as
    // "--complex --pair structure", and the main loop meets --pair first in the former.
    if (word_at(p) == "--complex") request.complex.on = true;
  }
  bool names_only = false;  // after "--"
  for (int p = 1; p <= count; ++p) {
    argument_text(args, p, text);
    const std::string_view word = word_at(p);
    // A lone "-" has a size of 1 and is therefore a file name, as is an empty argument.
    if (names_only || word.size() < 2 || word[0] != '-') {
      ++counted;
      if (request.names < max_file_names) {
        // The whole padded buffer is copied, so each entry of the table has to hold
        // argument_length bytes.
        std::memcpy(request.pdb[request.names], text, argument_length);
      }
      // Names past the table's end are counted but not kept; no step uses them.
      if (request.names < INT32_MAX) ++request.names;
    } else if (word == "-o") {
      // A last -o with no name after it counts once. "a.pdb -o" thus counts as 2 and passes the
      // count test, and output_name is filled with blanks.
      counted += p < count ? 2 : 1;
      request.output_request = true;
      ++p;
      argument_text(args, p, request.output_name);
    } else if (word == "--pair") {
      ++p;
      argument_text(args, p, text);
      request.pair_given = true;
      // A complex may pair chains by their shapes too; one chain takes what it always took.
      request.pair_by_shape = request.complex.on && argument_is(text, "structure");
      try {
        // With pair_by_shape set, the pairing in compare_options is left as it was, since
        // "structure" here concerns how chains are matched. Each --pair sets the flag anew, so a
        // later one with another word clears it.
        if (!request.pair_by_shape) read_pairing(text, request.compare_options);
      } catch (const Error& e) {
        if (!refusal) refusal = e;
      }
    } else if (const char* takes_complex = complex_value_option(word)) {
      ++p;
      // Recorded before the value is read, so complex_refusal can name the option even if its
      // value turns out to be bad.
      if (request.complex.first_option.empty()) request.complex.first_option = std::string(word);
      try {
        // The test has to come before args.values[p - 1] is read, as p may now be one past the
        // last argument.
        if (p > count) {
          throw Error(Error::Kind::content, "no value for " + std::string(word),
                      std::string(word) + " takes " + takes_complex, "", 0);
        }
        read_complex_value(word, args.values[p - 1], request.complex);
      } catch (const Error& e) {
        if (!refusal) refusal = e;
      }
    } else if (word == "--complex") {
    } else if (word == "--capri-peptide") {
      request.complex.capri_peptide = true;
      if (request.complex.first_option.empty()) request.complex.first_option = "--capri-peptide";
    } else if (const char* takes = value_option(word)) {
      // Each takes the argument after it whole, every byte.
      ++p;
      try {
        if (p > count) {
          throw Error(Error::Kind::content, "no value for " + std::string(word),
                      std::string(word) + " takes " + takes, "", 0);
        }
        read_option_value(word, args.values[p - 1], request);
      } catch (const Error& e) {
        if (!refusal) refusal = e;
      }
    } else if (word == "--tm-average") {
      request.compare_options.structure_scores.by_average = true;
    } else if (word == "--scores") {
      request.scores = true;
    } else if (word == "--json") {
      request.json = true;
    } else if (word == "--help" || word == "--version") {
      if (asked == Start::run) asked = word == "--help" ? Start::print_help : Start::print_version;
    } else if (word == "--") {
      names_only = true;
    } else if (!refusal) {
      // An unknown word is looked up only while no error is held; later ones are passed over,
      // since the first error is the one reported.
      refusal = unknown_option(word);
    }
  }
  // Comes before every refusal, so "--bogus --help" prints the help text and reports no error.
  if (asked != Start::run) return asked;
  // Fewer than two arguments give the count message before anything else is looked at.
  if (count < 2) return Start::count_message;
  // Checked after the loop because --superposed may stand after --superposed-by.
  if (!refusal && request.superposed_by && !request.superposed_name) {
    refusal =
        Error(Error::Kind::content, "--superposed-by without --superposed",
              "--superposed-by chooses the superposition of the file --superposed writes", "", 0);
  }
  if (!refusal) refusal = complex_refusal(request);
  const StructureAlignmentOptions& tm = request.compare_options.structure_scores;
  // With --complex these options have already been refused by complex_refusal, so this test
  // matters for the comparison of two single chains. It waits for the end of the loop because
  // --pair structure may follow --tm-average.
  if (!refusal && request.compare_options.pairing != Pairing::structure &&
      (tm.by_average || tm.by_length > 0.0 || tm.d0 > 0.0)) {
    const char* option = tm.by_average        ? "--tm-average"
                         : tm.by_length > 0.0 ? "--tm-length"
                                              : "--tm-d0";
    refusal = Error(Error::Kind::content, std::string(option) + " without --pair structure",
                    "the TM-scores by the average length, by a given length and with a given d0 "
                    "are those of the alignment by structure",
                    "", 0);
  }
  if (refusal) throw *refusal;
  // Counts without the options, unlike the test of count above: "a.pdb --pair sequence" has three
  // arguments but counts as 1, and gives the count message. An error held in refusal has been
  // thrown before this point and takes precedence.
  if (counted < 2) return Start::count_message;
  return Start::run;
}

// Word for word what cafit has always printed, "much be" and the upper-case name included:
// wrappers and their tests compare this text, so it is not to be corrected.
void append_usage(std::string& out) {
  append_empty_message_line(out);
  append_message_line(out, "To calculate RMSD of 'pdb1' and 'pdb2':");
  append_message_line(out, "   >CAFIT pdb1 pdb2");
  append_empty_message_line(out);
  append_message_line(out, "To output transferred 'pdb1_tr'");
  append_message_line(out, "   >CAFIT pdb1 pdb2 -o pdb1_tr");
  append_empty_message_line(out);
  append_message_line(out, "Note:");
  append_message_line(out, "   1. Input structure much be in PDB format");
  append_message_line(out, "   2. Only C-alpha RMSD is reported");
  append_empty_message_line(out);
}

// The text repeats by hand what the parser does: the words each option takes, the defaults and the
// refusals with --complex. A new or changed option has to be carried over here, into the table of
// nearest_option and into the list in unknown_option.
void append_help(std::string& out) {
  out +=
      "usage: cafit PDB1 PDB2 [-o FILE] [--pair number|sequence|identical|structure]\n"
      "             [--tm-average] [--tm-length L] [--tm-d0 D] [--scores] [--json]\n"
      "             [--chain1 ID] [--chain2 ID] [--model1 N] [--model2 N]\n"
      "             [--superposed FILE [--superposed-by tm|maxsub|gdt_ha|gdt_ts]]\n"
      "       cafit --complex MODEL REFERENCE [--chains1 A,B] [--chains2 A,B] [--mapping M:R]\n"
      "             [--allowed-mismatches N] [--pair number|sequence|structure]\n"
      "             [--capri-peptide] [--mapping-by dockq|rmsd] [--stereo-parameters FILE]\n"
      "             [--model1 N] [--model2 N] [--json] [--superposed FILE [--superposed-by tm]]\n"
      "       cafit --help | --version\n"
      "\n"
      "Superposes the C-alpha atoms of structure PDB1 onto those of PDB2 with the least sum of\n"
      "squared distances and prints the report: the length of each structure, the number of\n"
      "residues in common, the RMSD after the fit, the distance RMSD, the translation and the\n"
      "rotation.\n"
      "\n"
      "PDB1 and PDB2 are PDB or PDBx/mmCIF files, plain or compressed by gzip, bzip2, xz or\n"
      "zstd. From each, cafit takes the C-alpha atom (alternate location blank or A) of every\n"
      "residue up to the first TER or the end of the first model (in mmCIF, of the first\n"
      "model's first chain); by default a residue of PDB1 pairs with the first residue of\n"
      "PDB2 that has its residue number and insertion code. Where more than 1 in 10 of 10\n"
      "or more pairs by number have different residue names, --json and cafit-batch say\n"
      "that the numbering may differ.\n"
      "\n"
      "  -o FILE      write the displacement of every C-alpha atom of PDB1 after the fit to\n"
      "               FILE, one PDB ATOM line each, then TER; the argument after -o is\n"
      "               always the file name\n"
      "  --pair number|sequence|identical|structure\n"
      "               pair the residues by residue number (the default), by a global\n"
      "               alignment of the two sequences, by that alignment keeping only the\n"
      "               pairs of identical residues, or by an alignment of the two structures\n"
      "               from their shapes alone (the pairs that maximise the TM-score, found\n"
      "               whatever the sequences and numbers); the report then shows the\n"
      "               alignment, and by structure its aligned length, RMSD, sequence\n"
      "               identity and the TM-scores normalised by PDB2's length and by PDB1's,\n"
      "               each with its own superposition\n"
      "  --tm-average, --tm-length L, --tm-d0 D\n"
      "               with --pair structure, the TM-scores normalised by the average length\n"
      "               of the two, by L residues, and with d0 = D A (normalised by PDB2's\n"
      "               length) as well; the alignment is then chosen for the scores asked for\n"
      "  --scores     after the report, the model-quality scores of PDB1 (the model)\n"
      "               against PDB2 (the reference): TM-score, MaxSub, GDT_TS, GDT_HA,\n"
      "               GDT P_c and lDDT, and the TM-score's superposition\n"
      "  --json       one JSON object instead of the report, with the inputs, the chains\n"
      "               and models read and every pair; a stopped run or a wrong command\n"
      "               line gives {\"error\":{\"place\":...,\"reason\":...}}\n"
      "  --chain1 ID, --chain2 ID\n"
      "               read that chain of PDB1 or PDB2 (the PDB chain column, auth_asym_id\n"
      "               in mmCIF; \"\" the blank chain), up to where the chain ends, TER or\n"
      "               not; a chain that is not there stops the run and names those that are\n"
      "  --model1 N, --model2 N\n"
      "               read that model (MODEL N, pdbx_PDB_model_num N)\n"
      "  --superposed FILE\n"
      "               write PDB1 whole (every model, chain, hetero group, water and atom)\n"
      "               moved onto PDB2 by the fit to FILE: PDB or mmCIF as its name says\n"
      "               (.pdb, .cif, each optionally .gz)\n"
      "  --superposed-by tm|maxsub|gdt_ha|gdt_ts\n"
      "               move it by that score's superposition instead (the scores are\n"
      "               computed, and printed with --scores)\n"
      "  --complex    compare MODEL and REFERENCE as complexes, read whole: every chain of\n"
      "               protein (by its CA atoms) and of nucleic acid (by C3'), each model\n"
      "               chain mapped onto a reference chain of the same sequence (residues\n"
      "               paired by its alignment), the mapping of the largest total DockQ; the\n"
      "               report of all mapped chains superposed at once, then the mapping, the\n"
      "               assembly's TM-score, each chain's and each interface's scores (fnat,\n"
      "               iRMSD, LRMSD, DockQ and its class), the QS-score and the oligomeric\n"
      "               lDDT. With it:\n"
      "  --chains1 A,B, --chains2 A,B\n"
      "               take only these chains of MODEL or REFERENCE\n"
      "  --mapping M:R  DockQ's syntax: AB:BA maps A onto B and B onto A and only them,\n"
      "               AB*:BA* fixes them and searches the rest, :AB takes reference chains\n"
      "               A and B alone; names separated by commas where one is longer\n"
      "  --allowed-mismatches N\n"
      "               chains whose aligned residues differ in up to N places may map\n"
      "  --pair number|sequence|structure\n"
      "               pair residues by number instead, by the alignment of the sequences\n"
      "               (the default; identical is the same), or pair chains left without a\n"
      "               match by sequence by their shapes\n"
      "  --capri-peptide  the CAPRI criteria for peptides (4 A contacts, 8 A interface)\n"
      "  --mapping-by dockq|rmsd\n"
      "               choose the mapping of the largest total DockQ (the default) or of the\n"
      "               least RMSD of all mapped chains at once\n"
      "  --stereo-parameters FILE\n"
      "               the lDDT authors' stereochemical parameter file: each chain's lDDT\n"
      "               over all atoms also with the model's stereochemistry checked\n"
      "               --superposed writes MODEL moved by the least-squares fit of the\n"
      "               assembly (--superposed-by tm: by its TM-score's superposition);\n"
      "               -o, --scores, --chain1 and --chain2 are not taken\n"
      "  --help       this text\n"
      "  --version    the version\n"
      "  --           every argument after it is a file name, even one beginning with -\n"
      "\n"
      "Options may stand anywhere; a later use of an option replaces an earlier one, and an\n"
      "argument beginning with - that is no option stops the run. With no arguments, or a\n"
      "first argument of ? or -h, cafit prints its short usage text.\n"
      "\n"
      "Exit status: 0 when the report, the usage text or a message was printed; 2 when the\n"
      "run stopped (a file that cannot be opened, read or written, a file that is not a\n"
      "structure file cafit reads, a wrong command line): two lines on standard error say\n"
      "where and why. See cafit(1).\n";
}

void append_version(std::string& out) {
  out += "cafit ";
  out += version;
  out += '\n';
}

}  // namespace cafit
