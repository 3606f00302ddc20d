// What the superposition search maximises: the TM-score, MaxSub or one GDT cut-off's count.
#ifndef CAFIT_SCORES_AIM_HPP_
#define CAFIT_SCORES_AIM_HPP_

#include <array>
#include <cafit/scores.hpp>
#include <cstddef>

namespace cafit {

// GDT's distance cut-offs in Angstrom, in the order of the GDT aims.
constexpr std::array<double, 5> gdt_cutoffs = gdt_cutoff_values;
constexpr int gdt_cutoff_count = static_cast<int>(gdt_cutoffs.size());
// MaxSub's distance cut-off in Angstrom.
constexpr double maxsub_cutoff = 3.5;

// One of the seven values the search maximises, each on its own: the TM-score, MaxSub, and
// the count of pairs within each GDT cut-off.
class Aim {
 public:
  static constexpr int count = 2 + gdt_cutoff_count;

  static constexpr Aim tm() { return Aim(0); }
  static constexpr Aim maxsub() { return Aim(1); }
  // The count within gdt_cutoffs[c].
  static constexpr Aim gdt(int c) { return Aim(2 + c); }

  constexpr int index() const { return index_; }
  constexpr bool is_gdt() const { return index_ >= 2; }
  // For a GDT aim: its place in gdt_cutoffs.
  constexpr int gdt_index() const { return index_ - 2; }
  // The distance that counts for the aim: d0 for the TM-score (whose terms never stop),
  // 3.5 A for MaxSub, the cut-off for GDT.
  constexpr double cutoff(double d0) const {
    return index_ == 0   ? d0
           : index_ == 1 ? maxsub_cutoff
                         : gdt_cutoffs[static_cast<std::size_t>(index_ - 2)];
  }

  constexpr bool operator==(Aim other) const { return index_ == other.index_; }
  constexpr bool operator!=(Aim other) const { return index_ != other.index_; }

 private:
  explicit constexpr Aim(int index) : index_(index) {}
  int index_;
};

// Every aim, in the order ties between them are settled and results are listed.
constexpr std::array<Aim, Aim::count> every_aim{
    {Aim::tm(), Aim::maxsub(), Aim::gdt(0), Aim::gdt(1), Aim::gdt(2), Aim::gdt(3), Aim::gdt(4)}};
// The GDT aims alone.
constexpr std::array<Aim, gdt_cutoff_count> gdt_aims{
    {Aim::gdt(0), Aim::gdt(1), Aim::gdt(2), Aim::gdt(3), Aim::gdt(4)}};

// One value per aim.
template <typename T>
class PerAim {
 public:
  T& operator[](Aim a) { return values_[static_cast<std::size_t>(a.index())]; }
  const T& operator[](Aim a) const { return values_[static_cast<std::size_t>(a.index())]; }

 private:
  std::array<T, Aim::count> values_{};
};

}  // namespace cafit

#endif  // CAFIT_SCORES_AIM_HPP_
