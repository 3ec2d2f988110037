/*
 * Wraps an EDFlib read-only handle for the tests. The constructor opens the file with all its
 * annotations, and the destructor closes the handle only when opening succeeded; copying is
 * deleted so that the handle is closed only once. Samples rewinds one signal and reads it whole,
 * so every call starts from that signal's first sample.
 */
#pragma once

#include <edflib.h>

#include <memory>
#include <string>
#include <vector>

// An EDF+ file opened with EDFlib, the independent reader the tests check our files against.
class TEdflibFile {
 public:
  struct TAnnotation {
    long long Onset;  // in units of 100 ns
    std::string Text;
  };

  explicit TEdflibFile(const std::string& aPath) : fHeader(std::make_unique<edf_hdr_struct>()) {
    // Any result other than 0 leaves the header's handle unused, and the destructor then skips
    // edfclose_file.
    fResult = edfopen_file_readonly(aPath.c_str(), fHeader.get(), EDFLIB_READ_ALL_ANNOTATIONS);
  }
  ~TEdflibFile() {
    if (fResult == 0) edfclose_file(fHeader->handle);
  }
  TEdflibFile(const TEdflibFile&) = delete;
  TEdflibFile& operator=(const TEdflibFile&) = delete;

  // 0 when the file opened; EDFlib's error code otherwise.
  int Result() const { return fResult; }
  const edf_hdr_struct& Header() const { return *fHeader; }

  std::vector<int> DigitalSamples(int aSignal) {
    return Samples<int>(aSignal, edfread_digital_samples);
  }
  std::vector<double> PhysicalSamples(int aSignal) {
    return Samples<double>(aSignal, edfread_physical_samples);
  }

  std::vector<TAnnotation> Annotations() {
    std::vector<TAnnotation> result;
    for (long long i = 0; i < fHeader->annotations_in_file; ++i) {
      edf_annotation_struct annotation{};
      // An annotation whose lookup fails is skipped rather than ending the list.
      if (edf_get_annotation(fHeader->handle, static_cast<int>(i), &annotation) == 0)
        result.push_back({annotation.onset, annotation.annotation});
    }
    return result;
  }

 private:
  template <typename T>
  std::vector<T> Samples(int aSignal, int (*aRead)(int, int, int, T*)) {
    std::vector<T> samples(static_cast<size_t>(fHeader->signalparam[aSignal].smp_in_file));
    edfrewind(fHeader->handle, aSignal);
    const int n = aRead(fHeader->handle, aSignal, static_cast<int>(samples.size()), samples.data());
    // A negative count from EDFlib gives an empty vector, and a short read trims the vector to
    // what was read.
    samples.resize(n < 0 ? 0 : static_cast<size_t>(n));
    return samples;
  }

  std::unique_ptr<edf_hdr_struct> fHeader;
  int fResult = -1;
};
