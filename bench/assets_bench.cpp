// Serving the page's script (lookup + decode + answer) against a bare
// BrotliDecoderDecompress of the same stored stream into a buffer of the known
// size. Prints the ratio of the two mean times; the target is at most 1.15.
#include <benchmark/benchmark.h>
#include <brotli/decode.h>

#include <cstdio>
#include <map>
#include <memory>
#include <string>

#include "skiff/core/detail/serve.hpp"
#include "skiff/sys/sys.hpp"
#include "src/lib/assets_data.hpp"

namespace {

// Bundles the one script being measured: the shared asset table, its key, its stored (compressed)
// bytes and its decoded length, which both benchmarks check against.
struct Script {
  std::shared_ptr<const skiff::AssetProvider> table;
  std::string key;
  std::span<const std::uint8_t> stored;
  std::size_t decoded_size = 0;
};

const Script& script() {
  // Built once on first use and shared by both benchmarks, so the table lookup and the scan for
  // the script are not part of any timed iteration.
  static const Script s = [] {
    Script out;
    out.table = orvane::generated::embedded_asset_table();
    for (const auto& [key, stored] : out.table->iterate()) {
      // If the table holds several ".js" keys, the last one in iteration order is the one kept.
      if (key.ends_with(".js")) {
        out.key = key;
        out.stored = stored;
      }
    }
    // The decoded length comes from one full get() here, so each timed iteration can be checked
    // against a known size.
    out.decoded_size = out.table->get(out.key)->size();
    return out;
  }();
  return s;
}

void BM_ServeScript(benchmark::State& state) {
  const Script& s = script();
  skiff::HttpRequest request;
  request.method = "GET";
  request.url = "orvane://localhost" + s.key;
  for (auto _ : state) {
    // Each iteration pays for lookup, decode and building the answer, which is the work the ratio
    // sets against the bare decode below.
    skiff::HttpResponse r = skiff::serve_asset(*s.table, request, "orvane://localhost");
    if (r.status != 200 || r.body.size() != s.decoded_size) state.SkipWithError("script not served");
    benchmark::DoNotOptimize(r.body.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.decoded_size));
}
BENCHMARK(BM_ServeScript)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_RawDecompress(benchmark::State& state) {
  const Script& s = script();
  for (auto _ : state) {
    // The buffer is allocated inside the loop and left unzeroed, so this side pays for one
    // allocation plus the decode, as a served body does.
    auto out = std::make_unique_for_overwrite<std::uint8_t[]>(s.decoded_size);
    // In and out: BrotliDecoderDecompress reads the buffer's room from here and writes back the
    // length it decoded.
    std::size_t size = s.decoded_size;
    if (BrotliDecoderDecompress(s.stored.size(), s.stored.data(), &size, out.get()) != BROTLI_DECODER_RESULT_SUCCESS)
      state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(out.get());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * s.decoded_size));
}
BENCHMARK(BM_RawDecompress)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // Keeps each run's mean real time in the run's time unit, milliseconds for both benchmarks, so
    // the later ratio has no unit.
    for (const auto& run : runs) times_[run.benchmark_name()] = run.GetAdjustedRealTime();
    ConsoleReporter::ReportRuns(runs);
  }
  void Finalize() override {
    ConsoleReporter::Finalize();
    // These are full run names, which carry the suffix that MinTime(2.0) adds, so changing MinTime
    // means changing these strings too.
    const auto serve = times_.find("BM_ServeScript/min_time:2.000");
    const auto raw = times_.find("BM_RawDecompress/min_time:2.000");
    if (serve != times_.end() && raw != times_.end() && raw->second > 0)
      std::printf("script: %zu stored bytes -> %zu bytes; serve / raw decode = %.3f (target <= 1.15)\n",
                  script().stored.size(), script().decoded_size, serve->second / raw->second);
  }

 private:
  std::map<std::string, double> times_;
};

}  // namespace

int main(int argc, char** argv) {
  skiff::sys::tune_allocator();  // as the program does at start
  benchmark::Initialize(&argc, argv);
  // Prints the normal console table, then the ratio line from Finalize.
  RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  return 0;
}
