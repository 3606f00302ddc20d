// Whole structures: every model, chain, residue and atom of a structure file, as read.
#ifndef CAFIT_STRUCTURE_HPP_
#define CAFIT_STRUCTURE_HPP_

#include <array>
#include <cafit/read.hpp>
#include <cafit/trace.hpp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace cafit {

// The names follow the file's own hierarchy: a Structure holds StructureModels, a model
// Chains, a chain ChainResidues and Atoms. Residue and Model stay what they are elsewhere in
// the library (a C-alpha residue of a Trace, a numbered Trace of an ensemble); the prefixes
// say which hierarchy a name belongs to.

// A short text held in place, at most Capacity bytes: atom, residue and subchain names cost
// no allocation of their own however many atoms a file holds.
template <std::size_t Capacity>
class ShortName {
  static_assert(Capacity > 0 && Capacity < 256, "a short name counts its bytes in one byte");

 public:
  static constexpr std::size_t capacity = Capacity;

  ShortName() = default;
  // Throws std::length_error for a text longer than Capacity.
  explicit ShortName(std::string_view text) {
    if (text.size() > Capacity) throw std::length_error("a name longer than its field");
    assign_unchecked(text);
  }

  std::string_view view() const { return std::string_view(text_.data(), size_); }
  std::string str() const { return std::string(view()); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // For readers that have checked the length already.
  void assign_unchecked(std::string_view text) {
    text_.fill('\0');
    for (std::size_t k = 0; k < text.size(); ++k) text_[k] = text[k];
    size_ = static_cast<std::uint8_t>(text.size());
  }

  friend bool operator==(const ShortName& a, const ShortName& b) {
    // Unused bytes are NUL: the texts are equal where every byte is, compared in one piece.
    return a.size_ == b.size_ && std::memcmp(a.text_.data(), b.text_.data(), Capacity) == 0;
  }
  friend bool operator!=(const ShortName& a, const ShortName& b) { return !(a == b); }
  friend bool operator==(const ShortName& a, std::string_view b) { return a.view() == b; }
  friend bool operator!=(const ShortName& a, std::string_view b) { return a.view() != b; }

 private:
  std::array<char, Capacity> text_{};  // unused bytes are NUL, so equal names compare equal
  std::uint8_t size_ = 0;
};

// Atom and residue names (PDB columns 13-16 and 18-21; mmCIF's identifiers of up to five
// characters and the longer names some programs write), and mmCIF's subchain and entity ids.
// A longer name in a file is refused.
using AtomName = ShortName<7>;
using ResidueName = ShortName<7>;
using SubchainName = ShortName<7>;

// One atom as its record or row gives it.
struct Atom {
  float x = 0.0f;  // coordinates in Angstrom, the decimal text read to the nearest float
  float y = 0.0f;
  float z = 0.0f;
  float occupancy = 1.0f;   // 1 where the file gives none
  float b_iso = 0.0f;       // isotropic B-factor (temperature factor), 0 where not given
  std::int32_t serial = 0;  // PDB columns 7-11 (decimal or hybrid-36), _atom_site.id
  AtomName name;            // without blanks: "CA", "OXT", "O5'"
  ShortName<2> element;     // as written (upper case in PDB files), empty where not given
  char altloc = ' ';        // alternate location, blank for none
  std::int8_t charge = 0;   // formal charge, 0 where not given
};

// A residue (a monomer, a ligand, a water, an ion): its identity and where its atoms stand in
// its chain's atom list.
struct ChainResidue {
  ResidueName name;            // without blanks: "ALA", "DA", "HOH"
  std::int32_t number = 0;     // PDB columns 23-26, auth_seq_id (else label_seq_id)
  char icode = ' ';            // insertion code (PDB column 27, pdbx_PDB_ins_code), blank for none
  bool hetero = false;         // read from HETATM records (group_PDB HETATM)
  SubchainName subchain;       // label_asym_id, where the mmCIF table has it; empty otherwise
  SubchainName entity;         // label_entity_id, where the mmCIF table has it; empty otherwise
  std::size_t first_atom = 0;  // the residue's atoms are atoms[first_atom, first_atom + atom_count)
  std::size_t atom_count = 0;  // of its chain
};

// A run of atoms or residues of a chain, as a view (valid while the chain is unchanged).
template <class T>
class Span {
 public:
  Span(T* first, std::size_t size) : first_(first), size_(size) {}
  T* begin() const { return first_; }
  T* end() const { return first_ + size_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  T& operator[](std::size_t i) const { return first_[i]; }

 private:
  T* first_;
  std::size_t size_;
};

// A chain: consecutive atom records or rows of one chain id. Atoms are stored once, flat, in
// file order; each residue names its range of them. The same id may stand for several
// chains of a model: a PDB file's TER record ends a chain, and the ligands and waters a file
// lists after all its polymers are chains of their own.
struct Chain {
  std::string name;  // the PDB chain column (22) or auth_asym_id (else label_asym_id); "" blank
  std::vector<ChainResidue> residues;
  std::vector<Atom> atoms;
  bool ended_by_ter = false;  // a TER record follows the chain's last atom (PDB files)

  Span<const Atom> atoms_of(const ChainResidue& residue) const {
    return Span<const Atom>(atoms.data() + residue.first_atom, residue.atom_count);
  }
  Span<Atom> atoms_of(const ChainResidue& residue) {
    return Span<Atom>(atoms.data() + residue.first_atom, residue.atom_count);
  }
};

// One model of the file: the records between MODEL and ENDMDL, one pdbx_PDB_model_num.
struct StructureModel {
  std::int32_t number = 1;  // as the file numbers it; 1 for a file without models
  std::vector<Chain> chains;
};

// The two text formats of structure files.
enum class FileFormat { pdb, mmcif };

// A structure file read whole: every model in file order.
struct Structure {
  std::string name;  // the file as it was named
  FileFormat format = FileFormat::pdb;
  std::vector<StructureModel> models;
};

// What to read of a file. Reading a chosen chain or model keeps only its atoms; it costs no
// more than reading the file.
struct ReadOptions {
  // The chains with this id (the PDB chain column, auth_asym_id in mmCIF; "" for the blank
  // chain) in every model read. A chain that the models read do not hold throws cafit::Error
  // naming the chains they do hold.
  std::optional<std::string> chain;
  // The model with this number. A model that the file does not hold throws cafit::Error
  // naming the models it does hold.
  std::optional<std::int32_t> model;
};

// Reads every model, chain, residue and atom of the structure file at `path` (PDB or mmCIF,
// plain or compressed, as read_trace takes it), or those `options` choose. The file is read
// as a stream: memory holds the atoms kept and a few blocks of the file. A file that
// read_trace refuses for a broken record, number or stream is refused the same way, and so is
// one whose whole reading meets a bad field read_trace never reached; errors are
// cafit::Error. Safe to call from many threads at once.
Structure read_structure(const std::string& path, const ReadOptions& options = {});
// The same for bytes in memory or a reader of the caller's; `name` stands for the file.
Structure read_structure(const std::string& name, std::string_view bytes,
                         const ReadOptions& options = {});
Structure read_structure(const std::string& name, ByteReader& reader,
                         const ReadOptions& options = {});

// The C-alpha trace of the chosen chain and model: without a chain, what read_trace gives for
// the model (the first without a model), with one, the C-alpha atoms of its first chain of
// that id up to where that chain ends, TER or not. The rules of read_trace pick the atoms
// (ATOM records or rows, atom name CA, alternate location blank or A). Reads no more of the
// file than the choice needs, and keeps nothing else.
Trace read_trace(const std::string& path, const ReadOptions& options);
Trace read_trace(const std::string& name, std::string_view bytes, const ReadOptions& options);
Trace read_trace(const std::string& name, ByteReader& reader, const ReadOptions& options);

// Where the residues of a trace were read: what a report that names each residue needs.
struct TraceOrigin {
  // The number of the model read (its MODEL record's, pdbx_PDB_model_num; 1 for a file without
  // models): that of the trace's residues, else the chosen model, else the file's first.
  std::int32_t model = 1;
  // The chain id of each residue of the trace, in trace order ("" for the blank chain); a
  // PDB file's first structure may run across chain ids up to its first TER.
  std::vector<std::string> chains;
  // Whether a reading filled it: false where the file could not be read again for it.
  bool known = false;
};

// read_trace(path, options), and where its residues were read in `origin`. Without a chosen
// chain or model the trace is read_trace(path)'s, and a regular file is read a second time for
// the chains (once where the options choose); of anything else (a pipe, a FIFO) the chains
// are not known then (origin.known false).
Trace read_trace(const std::string& path, const ReadOptions& options, TraceOrigin& origin);
Trace read_trace(const std::string& name, std::string_view bytes, const ReadOptions& options,
                 TraceOrigin& origin);

// The trace read_trace(path, options) gives, taken from a structure read from that path whole
// (or with the same options); without options, what read_trace(path) gives. Two things a
// structure does not keep: a TER record before any atom (which ends read_trace's first
// structure empty) and a residue name's place in columns 18-20 (a left-justified name is
// given right-justified). A 3001st C-alpha atom throws without naming a line.
Trace trace_of(const Structure& structure, const ReadOptions& options = {});

}  // namespace cafit

#endif  // CAFIT_STRUCTURE_HPP_
