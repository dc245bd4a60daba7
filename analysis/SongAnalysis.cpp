#include "analysis/SongAnalysis.h"

#include "analysis/FileGridAnalysis.h"

namespace zonda {

TStoredGrid AnalyseSong(const std::string& file, const std::function<bool()>& cancelled, std::string* error,
                        const std::function<void(double)>& progress) {
  if (error != nullptr) error->clear();
  TBeatGridStore& store = TBeatGridStore::Shared();
  const auto stored = store.Find(file);
  if (stored && stored->KeyAnalysed) return *stored;
  TFileGridJob job;
  job.SetAnalyseGrid(!stored);
  job.SetAnalyseKey(true);
  if (!job.Open(file)) {
    if (error != nullptr) *error = job.Error();
    return stored.value_or(TStoredGrid{});
  }
  while (!job.Done()) {
    if (cancelled && cancelled()) return stored.value_or(TStoredGrid{});
    job.Step();
    if (progress) progress(job.Progress());
  }
  TStoredGrid out = stored.value_or(TStoredGrid{});
  if (!stored) out.Grid = job.Result();
  out.KeyAnalysed = true;
  out.Key = job.KeyResult();
  if (out.Key.Key == kNoKey) out.Key.Confidence = 0.0;
  store.Put(file, out, false);
  store.SaveIfDue();
  return out;
}

}  // namespace zonda
