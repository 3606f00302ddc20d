// The models of a batch in order: the command line's, then those of the list, one at a time.
#include "model_source.hpp"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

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
      list_name_(options.list),
      out_dir_(options.out_dir),
      shard_(options.shard) {
  for (const std::string& name : command_line_)
    if (const char* why = unfit_name(name)) throw StartError(std::string(why) + ": '" + name + "'");
  if (!options.has_list) {
    total_ = shard_size(static_cast<long>(command_line_.size()), shard_);
    return;
  }
  if (list_name_ == "-") {
    list_.open(stdin, false);
    return;
  }
  errno = 0;
  std::FILE* file = std::fopen(list_name_.c_str(), "r");
  if (file == nullptr)
    throw StartError("cannot read model list '" + list_name_ + "': " + std::strerror(errno));
  list_.open(file, true);
  struct stat st {};
  if (fstat(fileno(file), &st) != 0 || S_ISDIR(st.st_mode))
    throw StartError("cannot read model list '" + list_name_ + "': " + std::strerror(EISDIR));
  if (S_ISREG(st.st_mode)) count_ahead();
}

// The next model name of the list; false at its end.
bool ModelSource::list_name(std::string& name) {
  std::string_view line;
  while (list_.next(line)) {
    ++list_line_;
    if (!model_line(line, name)) continue;
    if (const char* why = unfit_name(name))
      throw StartError(std::string(why) + ": '" + name + "' (line " + std::to_string(list_line_) +
                       " of '" + list_name_ + "')");
    return true;
  }
  if (list_.error())
    throw StartError("cannot read model list '" + list_name_ + "': " + std::strerror(errno));
  return false;
}

// A list in a regular file is read once ahead: the progress bar knows the total, and a
// name that cannot stand in the table stops the batch before its first row.
void ModelSource::count_ahead() {
  long count = static_cast<long>(command_line_.size());
  std::string name;
  while (list_name(name)) ++count;
  std::rewind(list_.file());
  list_line_ = 0;
  total_ = shard_size(count, shard_);
}

bool ModelSource::next_name(std::string& name) {
  if (next_arg_ < command_line_.size()) {
    name = command_line_[next_arg_++];
    return true;
  }
  if (!list_.is_open()) return false;
  if (list_name(name)) return true;
  list_.close();
  return false;
}

bool ModelSource::next(Model& model) {
  std::string name;
  while (next_name(name)) {
    const long position = ++position_;
    // Every position's file name is settled, in this shard or not, so that each shard names
    // its files as one run over the whole list would.
    std::string path = out_dir_.empty() ? std::string() : displacement_path(name, position);
    if (!shard_.takes(position)) continue;
    model.position = position;
    model.name = std::move(name);
    model.displacement_path = std::move(path);
    return true;
  }
  total_ = shard_size(position_, shard_);
  return false;
}

// DIR/NAME.disp: NAME is the file name without its directory, a .gz extension and then a .pdb,
// .ent, .cif or .mmcif one (in either case) ("model" when nothing is left); a NAME given out
// before gets "_" and the position.
std::string ModelSource::displacement_path(const std::string& name, long position) {
  const auto slash = name.rfind('/');
  std::string stem = slash == std::string::npos ? name : name.substr(slash + 1);
  auto strip = [&stem](std::initializer_list<const char*> extensions) {
    for (const char* ext : extensions) {
      const std::size_t n = std::strlen(ext);
      if (stem.size() >= n && stem.compare(stem.size() - n, n, ext) == 0) {
        stem.resize(stem.size() - n);
        return;
      }
    }
  };
  strip({".gz", ".GZ"});
  strip({".pdb", ".PDB", ".ent", ".ENT", ".cif", ".CIF", ".mmcif", ".MMCIF"});
  if (stem.empty()) stem = "model";
  if (!stems_.insert(stem).second) {
    stem += "_" + std::to_string(position);
    stems_.insert(stem);
  }
  return out_dir_ + "/" + stem + ".disp";
}

}  // namespace cafit::batch
