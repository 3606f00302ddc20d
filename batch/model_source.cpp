// The models of a batch in order: the command line's, then those of the list, one at a time.
#include "model_source.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include <cafit/error.hpp>

namespace cafit::batch {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A list line without its line end and one carriage return; false for a line that names no
// model (blank, or a comment starting with "#").
bool model_line(std::string_view line, std::string& name) {
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
  if (!line.empty() && line.front() == '#') return false;
  bool blank = true;
  for (std::size_t k = 0; k < line.size() && blank; ++k) blank = is_space(line[k]);
  if (blank) return false;
  name.assign(line);
  return true;
}

// Models of shard `shard` among positions 1..count.
long shard_size(long count, const Shard& shard) {
  if (shard.count == 0) return count;
  const long first = shard.index;
  return count < first ? 0 : (count - first) / shard.count + 1;
}

}  // namespace

const char* unfit_name(const std::string& name) {
  if (name.find('\n') != std::string::npos) return "a model name holds a line feed";
  if (name.find('\t') != std::string::npos) return "a model name holds a tab";
  return nullptr;
}

ModelSource::ModelSource(std::vector<std::string> command_line, const Options& options)
    : command_line_(std::move(command_line)),
      out_dir_(options.out_dir),
      superposed_dir_(options.superposed_dir),
      read_(options.model_read),
      superposed_by_(options.superposed_by),
      shard_(options.shard),
      models_(options.models),
      whole_(options.complex) {
  for (const std::string& name : command_line_)
    if (const char* why = unfit_name(name)) throw StartError(std::string(why) + ": '" + name + "'");
  // Every list is opened before the first row, so that one that cannot be read stops the
  // batch before any output.
  bool all_regular = true;
  for (const std::string& name : options.lists) {
    auto list = std::make_unique<List>();
    list->name = name;
    if (name == "-") {
      list->reader.open(stdin, false);
    } else {
      errno = 0;
      std::FILE* file = std::fopen(name.c_str(), "r");
      if (file == nullptr)
        throw StartError("cannot read model list '" + name + "': " + std::strerror(errno));
      list->reader.open(file, true);
      struct stat st {};
      if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode))
        throw StartError("cannot read model list '" + name + "': " + std::strerror(EISDIR));
      list->regular = S_ISREG(st.st_mode);
    }
    all_regular = all_regular && list->regular;
    lists_.push_back(std::move(list));
  }
  // With --models the rows are known only as the files are read.
  if (models_) return;
  if (lists_.empty()) {
    total_ = shard_size(static_cast<long>(command_line_.size()), shard_);
  } else if (all_regular) {
    count_ahead();
  }
}

ModelSource::~ModelSource() = default;

// The next model name of `list`; false at its end.
bool ModelSource::list_name(List& list, std::string& name) {
  std::string_view line;
  while (list.reader.next(line)) {
    ++list.line;
    if (!model_line(line, name)) continue;
    if (const char* why = unfit_name(name))
      throw StartError(std::string(why) + ": '" + name + "' (line " + std::to_string(list.line) +
                       " of '" + list.name + "')");
    return true;
  }
  if (list.reader.error())
    throw StartError("cannot read model list '" + list.name + "': " + std::strerror(errno));
  return false;
}

// Lists in regular files are read once ahead: the progress bar knows the total, and a name
// that cannot stand in the table stops the batch before its first row.
void ModelSource::count_ahead() {
  long count = static_cast<long>(command_line_.size());
  std::string name;
  for (auto& list : lists_) {
    while (list_name(*list, name)) ++count;
    std::rewind(list->reader.file());
    list->line = 0;
  }
  total_ = shard_size(count, shard_);
}

bool ModelSource::next_name(std::string& name) {
  if (next_arg_ < command_line_.size()) {
    name = command_line_[next_arg_++];
    return true;
  }
  for (; next_list_ < lists_.size(); ++next_list_) {
    List& list = *lists_[next_list_];
    if (list_name(list, name)) return true;
    list.reader.close();
  }
  return false;
}

bool ModelSource::next(ModelEntry& model) {
  if (models_) {
    while (next_of_file(model)) {
      if (shard_.takes(model.position)) return true;
    }
    total_ = shard_size(position_, shard_);
    return false;
  }
  std::string name;
  while (next_name(name)) {
    const long position = ++position_;
    // Every position's file name is settled, in this shard or not, so that each shard names
    // its files as one run over the whole list would.
    set_paths(model, name, position, "");
    if (!shard_.takes(position)) continue;
    model.position = position;
    model.name = std::move(name);
    model.read = &read_;
    model.superposed_by = superposed_by_;
    return true;
  }
  total_ = shard_size(position_, shard_);
  return false;
}

// The next model of the files, each read as it comes: a row for each of its models, or for
// the reason they end (a file that cannot be read, a broken model record).
bool ModelSource::next_of_file(ModelEntry& model) {
  model.failure.clear();
  if (read_.chain || whole_) return next_of_structure(model);
  for (;;) {
    if (!reader_) {
      if (!next_name(file_)) return false;
      try {
        reader_ = std::make_unique<ModelReader>(file_);
      } catch (const Error& e) {
        model.failure = e.brief();
      } catch (const std::exception& e) {
        model.failure = e.what();
      }
    }
    if (reader_) {
      cafit::Model read;
      bool got = false;
      try {
        got = reader_->next(read);
      } catch (const Error& e) {
        model.failure = e.brief();
      } catch (const std::exception& e) {
        model.failure = e.what();
      }
      if (got) {
        model.failure.clear();
        model.number = read.number;
        model.trace = std::move(read.trace);
      } else {
        reader_.reset();
        if (model.failure.empty()) continue;  // the file's last model has been handed out
      }
    }
    place_of_file(model);
    return true;
  }
}

// A row of the file at hand takes the next position, and its files' paths where it is no
// failure.
void ModelSource::place_of_file(ModelEntry& model) {
  const long position = ++position_;
  model.of_file = true;
  model.position = position;
  model.name = file_;
  model.displacement_path.clear();
  model.superposed_path.clear();
  if (model.failure.empty()) {
    set_paths(model, file_, position, "." + std::to_string(model.number));
  } else {
    model.trace.residues.clear();
    model.number = 0;
  }
}

// The chosen chain of every model of a file, read whole once: a row for each model, an
// error row for a model without the chain, or one row for the reason the file is refused.
bool ModelSource::next_of_structure(ModelEntry& model) {
  for (;;) {
    if (!structure_) {
      if (!next_name(file_)) return false;
      next_model_ = 0;
      try {
        structure_ = std::make_unique<Structure>(read_structure(file_, read_));
      } catch (const Error& e) {
        model.failure = e.brief();
      } catch (const std::exception& e) {
        model.failure = e.what();
      }
    }
    model.number = 0;
    model.trace.residues.clear();
    if (structure_) {
      if (next_model_ == structure_->models.size()) {
        structure_.reset();
        continue;
      }
      // The model alone, moved out of the file's: its memory goes with the row.
      Structure one;
      one.name = structure_->name;
      one.format = structure_->format;
      one.models.push_back(std::move(structure_->models[next_model_++]));
      model.number = one.models.front().number;
      if (whole_) {
        model.structure = std::move(one.models.front());
        place_of_file(model);
        return true;
      }
      ReadOptions chain_only;
      chain_only.chain = read_.chain;
      try {
        model.trace = trace_of(one, chain_only);
      } catch (const Error& e) {
        model.failure = "model " + std::to_string(model.number) + ": " + e.brief();
      }
    }
    place_of_file(model);
    return true;
  }
}

// DIR/NAME.disp and DIR/NAME.pdb (or .cif): NAME is the file name without its directory, a
// compression extension (.gz, .bz2, .xz, .zst) and then a .pdb, .ent, .cif or .mmcif one (in
// either case) ("model" when nothing is left), followed by `suffix` (with --models "." and
// the model's number); a NAME given out before gets "_" and the position. The superposed
// structure is mmCIF where the name says mmCIF (.cif, .mmcif), PDB otherwise, and gzip
// compressed where the name ends in .gz.
void ModelSource::set_paths(ModelEntry& model, const std::string& name, long position,
                            const std::string& suffix) {
  model.displacement_path.clear();
  model.superposed_path.clear();
  if (out_dir_.empty() && superposed_dir_.empty()) return;
  const auto slash = name.rfind('/');
  std::string stem = slash == std::string::npos ? name : name.substr(slash + 1);
  auto strip = [&stem](std::initializer_list<const char*> extensions) -> const char* {
    for (const char* ext : extensions) {
      const std::size_t n = std::strlen(ext);
      if (stem.size() >= n && stem.compare(stem.size() - n, n, ext) == 0) {
        stem.resize(stem.size() - n);
        return ext;
      }
    }
    return "";
  };
  const std::string compression =
      strip({".gz", ".GZ", ".bz2", ".BZ2", ".xz", ".XZ", ".zst", ".ZST"});
  const std::string format =
      strip({".pdb", ".PDB", ".ent", ".ENT", ".cif", ".CIF", ".mmcif", ".MMCIF"});
  if (stem.empty()) stem = "model";
  stem += suffix;
  if (!stems_.insert(stem).second) {
    stem += "_" + std::to_string(position);
    stems_.insert(stem);
  }
  if (!out_dir_.empty()) model.displacement_path = out_dir_ + "/" + stem + ".disp";
  if (!superposed_dir_.empty()) {
    const bool cif =
        format == ".cif" || format == ".CIF" || format == ".mmcif" || format == ".MMCIF";
    const bool gzip = compression == ".gz" || compression == ".GZ";
    model.superposed_path =
        superposed_dir_ + "/" + stem + (cif ? ".cif" : ".pdb") + (gzip ? ".gz" : "");
  }
}

}  // namespace cafit::batch
