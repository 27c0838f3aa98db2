#include "tools/speechmodel/digits.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <map>
#include <random>
#include <sstream>
#include <utility>

#include "speech/numvoice/digit_front_end.h"
#include "speech/numvoice/digit_model.h"
#include "speech/numvoice/digit_recognizer.h"
#include "speech/numvoice/digit_upsampler.h"
#include "tools/testkit/speech/digit_model_writer.h"

namespace speechmodel {

namespace {

constexpr int kCoreStep = 160;
constexpr int kCoreFrame = 512;
constexpr int kFeatureShift = 3;
constexpr int kScoreShift = 11;
constexpr double kLog2Pi = 1.8378770664093453;
// Variance floor in 8-bit feature units: keeps every Gaussian's worst value
// inside 32 bits at kDigitScoreScale.
constexpr double kMinimumVariance = 4.0;
// Utterances of one speaker through one front end in training.
constexpr int kSessionLength = 4;
// Silence frames this close to speech are left out of the silence Gaussians.
constexpr int kSilenceMargin = 2;

// The plus word 加, as phonemes (espeak-ng reads Han digits wrongly).
const char kPlusPhonemes[] = "[[tS;'ia55]]";

// Core sample position of an utterance's own sample position.
int64_t CorePosition(const Utterance& u, int64_t sample) {
  return u.rate == kDigitRecogniserRate ? sample : 2 * sample + numvoice::kDigitUpsampleDelay * 2;
}

// Fills a mixture up to `count` Gaussians by halving the heaviest ones (the
// recogniser's layout has a fixed count per state).
void Complete(Mixture* m, size_t count) {
  while (!m->empty() && m->size() < count) {
    Gaussian copy = m->front();
    copy.weight /= 2;
    m->front().weight /= 2;
    Prepare(&copy);
    Prepare(&m->front());
    m->push_back(copy);
    std::stable_sort(m->begin(), m->end(), [](const Gaussian& a, const Gaussian& b) { return a.weight > b.weight; });
  }
  m->resize(std::min(m->size(), count));
}

Mixture Train(const std::vector<const double*>& data, int components, const std::vector<double>& floor, uint32_t seed) {
  MixtureOptions options;
  options.components = components;
  options.frames_per_component = 8;
  options.kmeans_iterations = 6;
  options.em_iterations = 4;
  options.var_floor = floor;
  Mixture m = TrainMixture(data, options, seed);
  Complete(&m, static_cast<size_t>(components));
  return m;
}

// The recogniser scores a state by its best Gaussian.
double BestLogLikelihood(const Mixture& m, const double* x) {
  double best = -std::numeric_limits<double>::infinity();
  for (const Gaussian& g : m) best = std::max(best, GaussianLogLikelihood(g, x));
  return best;
}

struct Instance {
  size_t utterance;
  int model;
  int first, last;  // frames
};

}  // namespace

std::string DigitSpeechText(const DigitString& models) {
  std::string text;
  for (int m : models) {
    if (!text.empty()) text += ' ';
    text += m == kDigitPlusModel ? std::string(kPlusPhonemes) : std::to_string(m);
  }
  return text;
}

std::string DigitStringText(const DigitString& models) {
  std::string text;
  for (int m : models) text += m == kDigitPlusModel ? '+' : static_cast<char>('0' + m);
  return text;
}

bool ParseDigitString(const std::string& text, DigitString* models) {
  models->clear();
  for (char c : text) {
    if (c == '+') {
      models->push_back(kDigitPlusModel);
    } else if (c >= '0' && c <= '9') {
      models->push_back(c - '0');
    } else {
      return false;
    }
  }
  return true;
}

bool MakeDigitCorpus(const DigitCorpusSpec& spec, const std::string& work_dir, std::vector<Utterance>* out,
                     std::string* error) {
  Speech speech;
  return SpeakDigitCorpus(spec, &speech, error) &&
         FinishCorpus(std::move(speech), spec.rate, spec.snr_db, spec.seed, work_dir, out, error);
}

bool SpeakDigitCorpus(const DigitCorpusSpec& spec, Speech* out, std::string* error) {
  std::mt19937 random(spec.seed);
  const int64_t pad = static_cast<int64_t>(spec.padding_seconds * kSynthesisRate);
  const int64_t trail = static_cast<int64_t>(spec.trailing_seconds * kSynthesisRate);
  std::vector<Utterance>& made = out->made;
  std::vector<int16_t>& all = out->samples;
  std::vector<int64_t>& starts = out->starts;
  for (const Voice& voice : spec.voices) {
    std::vector<DigitString> strings = spec.fixed;
    for (int i = 0; i < spec.strings_per_voice; ++i) {
      const int length = spec.min_length + static_cast<int>(random() % (spec.max_length - spec.min_length + 1));
      DigitString s;
      if (static_cast<double>(random() % 1000) < spec.plus_share * 1000) s.push_back(kDigitPlusModel);
      while (static_cast<int>(s.size()) < length) s.push_back(static_cast<int>(random() % 10));
      strings.push_back(s);
    }
    for (const DigitString& s : strings) {
      Voice spoken = voice;
      if (spec.speed_spread > 0) spoken.speed += static_cast<int>(random() % (2 * spec.speed_spread + 1)) - spec.speed_spread;
      if (spec.pitch_spread > 0) spoken.pitch += static_cast<int>(random() % (2 * spec.pitch_spread + 1)) - spec.pitch_spread;
      std::vector<int16_t> pcm;
      std::vector<PhoneEvent> events;
      if (!SpeakText(spoken, DigitSpeechText(s), &pcm, &events, error)) return false;
      // One group of phonemes per spoken model, pauses between them.
      std::vector<std::pair<int64_t, int64_t>> groups;
      bool open = false;
      for (const PhoneEvent& e : events) {
        const bool pause = !e.name.empty() && e.name[0] == '_';
        if (!pause && !open) {
          groups.push_back({e.start, static_cast<int64_t>(pcm.size())});
          open = true;
        } else if (pause && open) {
          groups.back().second = e.start;
          open = false;
        }
      }
      if (groups.size() != s.size()) continue;
      Utterance u;
      u.word = DigitStringText(s);
      u.rate = kSynthesisRate;
      u.voice = spoken.name + "/" + std::to_string(spoken.speed) + "/" + std::to_string(spoken.pitch);
      u.phones.push_back(0);
      u.phone_starts.push_back(0);
      for (size_t i = 0; i < s.size(); ++i) {
        u.phones.push_back(s[i] + 1);
        u.phone_starts.push_back(pad + groups[i].first);
        u.phones.push_back(0);
        u.phone_starts.push_back(pad + std::min<int64_t>(groups[i].second, static_cast<int64_t>(pcm.size())));
      }
      u.speech_start = pad + groups.front().first;
      u.speech_end = u.phone_starts.back();
      starts.push_back(static_cast<int64_t>(all.size()));
      all.insert(all.end(), pad, 0);
      all.insert(all.end(), pcm.begin(), pcm.end());
      all.insert(all.end(), trail, 0);
      made.push_back(u);
    }
  }
  return true;
}

std::vector<int> DigitFrameLabels(const Utterance& u, int frames, int margin) {
  std::vector<int> segment(frames, -1);
  size_t at = 0;
  for (int f = 0; f < frames; ++f) {
    const int64_t centre = static_cast<int64_t>(f) * kCoreStep + kCoreFrame / 2;
    while (at + 1 < u.phone_starts.size() && CorePosition(u, u.phone_starts[at + 1]) <= centre) ++at;
    segment[f] = u.phone_starts.empty() ? -1 : static_cast<int>(at);
  }
  std::vector<int> labels(segment);
  for (int f = 0; f < frames; ++f) {
    for (int k = std::max(0, f - margin); k <= std::min(frames - 1, f + margin); ++k) {
      if (segment[k] != segment[f]) labels[f] = -1;
    }
  }
  return labels;
}

std::vector<int16_t> DigitCoreSamples(const Utterance& u) {
  if (u.rate == kDigitRecogniserRate) return u.samples;
  numvoice::DigitUpsampler upsampler;
  std::vector<int16_t> out(2 * u.samples.size());
  if (!u.samples.empty()) {
    numvoice::DigitUpsample2(&upsampler, u.samples.data(), static_cast<int32_t>(u.samples.size()), out.data());
  }
  return out;
}

std::vector<std::array<int8_t, kDim>> DigitFeatures(const Utterance& u, numvoice::DigitFrontEnd* front_end,
                                                     const numvoice::DigitModel* model) {
  const std::vector<int16_t> core = DigitCoreSamples(u);
  const int frames = core.size() >= kCoreFrame ? static_cast<int>((core.size() - kCoreFrame) / kCoreStep + 1) : 0;
  const std::vector<int> segments = DigitFrameLabels(u, frames, 0);
  std::vector<std::array<int8_t, kDim>> out;
  for (int k = 0; k < frames; ++k) {
    std::array<int8_t, kDim> features;
    if (numvoice::DigitFrontEndProcess(front_end, core.data() + static_cast<size_t>(k) * kCoreStep, features.data(),
                                       k == 0 ? 1 : 0) <= 0) {
      continue;
    }
    bool speech = false;
    if (model != nullptr) {
      int32_t wide[kDim];
      for (int i = 0; i < kDim; ++i) wide[i] = features[i];
      speech = numvoice::DigitModelDetectSILFea(*model, wide) == 0;
    } else {
      const int label = static_cast<int>(out.size()) < frames ? segments[out.size()] : -1;
      speech = label >= 0 && u.phones[label] != 0;
    }
    numvoice::DigitFrontEndAccumulate(front_end, speech ? 1 : 0);
    out.push_back(features);
  }
  return out;
}

DigitFloatModel TrainDigitModel(const std::vector<DigitTrainingUtterance>& data, const DigitTrainingOptions& options) {
  // The digit instances and the silence frames, from the segment labels.
  std::vector<Instance> instances;
  std::vector<const double*> everything, silence, speech;
  for (size_t u = 0; u < data.size(); ++u) {
    const DigitTrainingUtterance& d = data[u];
    const int frames = static_cast<int>(d.frames.size());
    for (int f = 0; f < frames; ++f) {
      everything.push_back(d.frames[f].data());
      const int label = d.labels[f];
      if (label < 0) continue;
      const int model = d.phones[label] - 1;
      if (model < 0) {
        bool near = false;
        for (int k = std::max(0, f - kSilenceMargin); k <= std::min(frames - 1, f + kSilenceMargin); ++k) {
          near = near || d.labels[k] != label;
        }
        if (!near) silence.push_back(d.frames[f].data());
        continue;
      }
      speech.push_back(d.frames[f].data());
      if (instances.empty() || instances.back().utterance != u || instances.back().last != f - 1 ||
          d.labels[f - 1] != label) {
        instances.push_back({u, model, f, f});
      } else {
        instances.back().last = f;
      }
    }
  }
  const std::vector<double> floor = VarianceFloor(everything, 0.02, kMinimumVariance);
  // Flat start: each instance split evenly over its model's states.
  std::vector<std::vector<int>> paths(instances.size());
  for (size_t i = 0; i < instances.size(); ++i) {
    const int length = instances[i].last - instances[i].first + 1;
    if (length < kDigitStates) continue;
    for (int k = 0; k < length; ++k) paths[i].push_back(k * kDigitStates / length);
  }
  DigitFloatModel model;
  model.states.assign(kDigitModelCount, std::vector<Mixture>(kDigitStates));
  auto estimate = [&](uint32_t seed) {
    std::vector<std::vector<std::vector<const double*>>> frames(
        kDigitModelCount, std::vector<std::vector<const double*>>(kDigitStates));
    for (size_t i = 0; i < instances.size(); ++i) {
      for (size_t k = 0; k < paths[i].size(); ++k) {
        frames[instances[i].model][paths[i][k]].push_back(data[instances[i].utterance].frames[instances[i].first + k].data());
      }
    }
    for (int m = 0; m < kDigitModelCount; ++m) {
      for (int s = 0; s < kDigitStates; ++s) {
        model.states[m][s] = Train(frames[m][s], kDigitStateGaussians, floor, seed + 31 * m + s);
      }
    }
  };
  estimate(options.seed);
  for (int pass = 0; pass < options.realign_passes; ++pass) {
    for (size_t i = 0; i < instances.size(); ++i) {
      if (paths[i].empty()) continue;
      const Instance& n = instances[i];
      const int length = n.last - n.first + 1;
      std::vector<double> scores(static_cast<size_t>(length) * kDigitStates);
      for (int k = 0; k < length; ++k) {
        for (int s = 0; s < kDigitStates; ++s) {
          scores[static_cast<size_t>(k) * kDigitStates + s] =
              BestLogLikelihood(model.states[n.model][s], data[n.utterance].frames[n.first + k].data());
        }
      }
      std::vector<int> path = ViterbiPath(scores, length, kDigitStates);
      if (!path.empty()) paths[i] = path;
    }
    estimate(options.seed + 1000u * (pass + 1));
  }
  model.silence = Train(silence, kDigitSilenceGaussians, floor, options.seed + 7);
  model.speech_test = Train(speech, kDigitSpeechTestGaussians, floor, options.seed + 11);
  model.garbage = Train(everything, kDigitGarbageGaussians, floor, options.seed + 13);
  return model;
}

namespace {

struct Quantised {
  testkit::DigitGaussian gaussian;
  double constant = 0;  // before the model's common offset
};

Quantised Quantise(const Gaussian& g, double weight) {
  Quantised q;
  double log_det = 0;
  for (int k = 0; k < kDim; ++k) {
    const double mean = std::round(g.mean[k] * (1 << kFeatureShift));
    q.gaussian.means.push_back(static_cast<int16_t>(std::max(-32767.0, std::min(32767.0, mean))));
    const double precision = std::round(kDigitScoreScale / (2 * g.var[k]));
    const int16_t p = static_cast<int16_t>(std::max(1.0, std::min(32767.0, precision)));
    q.gaussian.precisions.push_back(p);
    // The variance the rounded precision stands for.
    log_det += std::log(kDigitScoreScale / (2.0 * p)) + kLog2Pi;
  }
  q.constant = kDigitScoreScale * (std::log(weight) - 0.5 * log_det);
  return q;
}

// The largest distance d of a Gaussian over features in -128..127.
int64_t WorstDistance(const testkit::DigitGaussian& g) {
  int64_t d = 0;
  for (int k = 0; k < kDim; ++k) {
    int64_t low = -128 * (1 << kFeatureShift) - g.means[k], high = 127 * (1 << kFeatureShift) - g.means[k];
    d += std::max(low * low, high * high) * g.precisions[k];
  }
  return d >> (2 * kFeatureShift);
}

}  // namespace

uint32_t DigitBodyChecksum(const std::vector<uint8_t>& block) {
  if (block.size() < 16) return 0;
  const uint32_t body = static_cast<uint32_t>(block[0]) | (static_cast<uint32_t>(block[1]) << 8) |
                        (static_cast<uint32_t>(block[2]) << 16) | (static_cast<uint32_t>(block[3]) << 24);
  if (body > block.size() - 16) return 0;
  return static_cast<uint32_t>(crc32(0L, block.data() + 16, body));
}

bool QuantiseDigitModel(const DigitFloatModel& model, double garbage_penalty, std::vector<uint8_t>* block,
                        uint32_t* checksum, std::string* error) {
  testkit::DigitModelSpec spec = testkit::DigitModelSpec::Shaped(
      kDigitModelCount, kDigitStates, kDigitStateGaussians,
      kDigitGarbageGaussians + kDigitSilenceGaussians + kDigitSpeechTestGaussians, kDim);
  spec.unread = kDigitModelCount;
  spec.feature_shift = kFeatureShift;
  spec.score_shift = kScoreShift;
  std::vector<Quantised> silence;
  for (const Gaussian& g : model.garbage) {
    silence.push_back(Quantise(g, g.weight));
    silence.back().constant -= garbage_penalty * kDigitScoreScale;
  }
  for (const Gaussian& g : model.silence) silence.push_back(Quantise(g, g.weight));
  for (const Gaussian& g : model.speech_test) silence.push_back(Quantise(g, g.weight));
  std::vector<std::vector<std::vector<Quantised>>> states(kDigitModelCount, std::vector<std::vector<Quantised>>(kDigitStates));
  double top = -std::numeric_limits<double>::infinity();
  for (const Quantised& q : silence) top = std::max(top, q.constant);
  for (int m = 0; m < kDigitModelCount; ++m) {
    for (int s = 0; s < kDigitStates; ++s) {
      for (const Gaussian& g : model.states[m][s]) states[m][s].push_back(Quantise(g, g.weight));
      for (const Quantised& q : states[m][s]) top = std::max(top, q.constant);
    }
  }
  if (silence.size() != spec.silence.gaussians.size()) {
    *error = "the silence state lacks Gaussians";
    return false;
  }
  // Every constant lowered by the best one (and one unit): values are then
  // always negative, as the recogniser counts only those.
  auto place = [&](const Quantised& q, testkit::DigitGaussian* out) {
    *out = q.gaussian;
    out->constant = static_cast<int32_t>(std::llround(q.constant - top)) - 1;
    const int64_t worst = static_cast<int64_t>(out->constant) - WorstDistance(*out);
    return worst >= std::numeric_limits<int32_t>::min();
  };
  for (size_t g = 0; g < silence.size(); ++g) {
    if (!place(silence[g], &spec.silence.gaussians[g])) {
      *error = "a silence Gaussian leaves 32 bits";
      return false;
    }
  }
  for (int m = 0; m < kDigitModelCount; ++m) {
    for (int s = 0; s < kDigitStates; ++s) {
      if (states[m][s].size() != static_cast<size_t>(kDigitStateGaussians)) {
        *error = "model " + std::to_string(m) + " state " + std::to_string(s) + " lacks training frames";
        return false;
      }
      for (int g = 0; g < kDigitStateGaussians; ++g) {
        if (!place(states[m][s][g], &spec.models[m][s].gaussians[g])) {
          *error = "a Gaussian of model " + std::to_string(m) + " leaves 32 bits";
          return false;
        }
      }
    }
  }
  *block = testkit::WriteDigitModel(spec);
  *checksum = DigitBodyChecksum(*block);
  return true;
}

bool TrainDigitBlock(const std::vector<Utterance>& corpus, const DigitTrainingOptions& options,
                     std::vector<uint8_t>* block, uint32_t* checksum, std::string* error) {
  std::vector<uint8_t> current;
  uint32_t current_checksum = 0;
  for (int pass = 0; pass < 2; ++pass) {
    numvoice::DigitModel model;
    if (pass > 0) {
      const numvoice::DigitBuiltIn builtin{current.data(), current.size(), current_checksum, kDigitGarbageGaussians};
      if (numvoice::DigitModelLoad(&model, builtin, 0, 1, nullptr, nullptr) != 0) {
        *error = "the recogniser refuses the trained model";
        return false;
      }
    }
    std::vector<DigitTrainingUtterance> data;
    // A speaker's utterances go through one front end in short sessions, so
    // the model also sees the first utterances, normalised by the front
    // end's default means.
    std::map<std::string, numvoice::DigitFrontEnd*> speakers;
    std::map<std::string, int> spoken;
    for (const Utterance& u : corpus) {
      const std::string speaker = DigitSpeaker(u);
      const std::string session = speaker + "#" + std::to_string(spoken[speaker]++ / kSessionLength);
      numvoice::DigitFrontEnd*& front_end = speakers[session];
      if (front_end == nullptr) front_end = numvoice::DigitFrontEndCreate(512, 160, 12, 1, 0, 0);
      const auto features = DigitFeatures(u, front_end, pass > 0 ? &model : nullptr);
      DigitTrainingUtterance t;
      for (const auto& f : features) t.frames.emplace_back(f.begin(), f.end());
      t.labels = DigitFrameLabels(u, static_cast<int>(features.size()), 0);
      t.phones = u.phones;
      data.push_back(std::move(t));
    }
    for (auto& speaker : speakers) numvoice::DigitFrontEndRelease(speaker.second);
    const DigitFloatModel trained = TrainDigitModel(data, options);
    if (!QuantiseDigitModel(trained, options.garbage_penalty, &current, &current_checksum, error)) return false;
  }
  *block = current;
  *checksum = current_checksum;
  return true;
}

DigitErrors CompareDigitStrings(const DigitString& reference, const DigitString& hypothesis,
                                std::vector<std::vector<int>>* confusions) {
  const size_t n = reference.size(), m = hypothesis.size();
  std::vector<std::vector<int>> cost(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = 0; i <= n; ++i) cost[i][0] = static_cast<int>(i);
  for (size_t j = 0; j <= m; ++j) cost[0][j] = static_cast<int>(j);
  for (size_t i = 1; i <= n; ++i) {
    for (size_t j = 1; j <= m; ++j) {
      cost[i][j] = std::min({cost[i - 1][j] + 1, cost[i][j - 1] + 1,
                             cost[i - 1][j - 1] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)});
    }
  }
  DigitErrors e;
  size_t i = n, j = m;
  while (i > 0 || j > 0) {
    if (i > 0 && j > 0 && cost[i][j] == cost[i - 1][j - 1] + (reference[i - 1] == hypothesis[j - 1] ? 0 : 1)) {
      if (reference[i - 1] != hypothesis[j - 1]) {
        ++e.substitutions;
        if (confusions != nullptr) ++(*confusions)[reference[i - 1]][hypothesis[j - 1]];
      }
      --i;
      --j;
    } else if (i > 0 && cost[i][j] == cost[i - 1][j] + 1) {
      ++e.deletions;
      --i;
    } else {
      ++e.insertions;
      --j;
    }
  }
  return e;
}

DigitScore ScoreDigits(const std::vector<Utterance>& corpus,
                       const std::function<bool(const Utterance&, DigitString*)>& recognise) {
  DigitScore score;
  score.confusions.assign(kDigitModelCount, std::vector<int>(kDigitModelCount, 0));
  for (const Utterance& u : corpus) {
    DigitString reference, hypothesis;
    if (!ParseDigitString(u.word, &reference)) continue;
    if (!recognise(u, &hypothesis)) hypothesis.clear();
    const DigitErrors e = CompareDigitStrings(reference, hypothesis, &score.confusions);
    score.digits += static_cast<int>(reference.size());
    score.errors.substitutions += e.substitutions;
    score.errors.deletions += e.deletions;
    score.errors.insertions += e.insertions;
    ++score.strings;
    if (e.Total() == 0) {
      ++score.strings_right;
    } else {
      score.mistakes.push_back(u.word + "->" + DigitStringText(hypothesis) + " (" + u.voice + ")");
    }
  }
  return score;
}

std::string DigitScore::Report() const {
  std::ostringstream s;
  char line[160];
  snprintf(line, sizeof(line), "digit accuracy %.2f %% (%d digits: %d sub, %d del, %d ins), strings %d/%d (%.1f %%)",
           DigitAccuracy() * 100, digits, errors.substitutions, errors.deletions, errors.insertions, strings_right,
           strings, strings == 0 ? 0.0 : 100.0 * strings_right / strings);
  s << line;
  std::string confusions;
  for (int r = 0; r < kDigitModelCount; ++r) {
    for (int h = 0; h < kDigitModelCount; ++h) {
      if (r == h || this->confusions.empty() || this->confusions[r][h] == 0) continue;
      confusions += " " + std::to_string(r) + "->" + std::to_string(h) + " x" + std::to_string(this->confusions[r][h]);
    }
  }
  if (!confusions.empty()) s << "; confusions (10 = plus):" << confusions;
  if (!mistakes.empty()) {
    s << "; wrong strings:";
    for (size_t i = 0; i < mistakes.size() && i < 12; ++i) s << " " << mistakes[i];
    if (mistakes.size() > 12) s << " ...";
  }
  return s.str();
}

std::string DigitSpeaker(const Utterance& u) { return u.voice.substr(0, u.voice.find('/')); }

DigitScore ScoreWithComponents(const std::vector<uint8_t>& block, uint32_t checksum,
                               const std::vector<Utterance>& corpus) {
  const numvoice::DigitBuiltIn builtin{block.data(), block.size(), checksum, kDigitGarbageGaussians};
  numvoice::DigitRecognizer* r = nullptr;
  std::string speaker;
  const DigitScore score = ScoreDigits(corpus, [&](const Utterance& u, DigitString* out) {
    if (r == nullptr || DigitSpeaker(u) != speaker) {
      numvoice::DigitRecognizerDestroy(r);
      r = numvoice::DigitRecognizerCreate(builtin, 0, nullptr, nullptr);
      speaker = DigitSpeaker(u);
    }
    if (r == nullptr) return false;
    const std::vector<int16_t> core = DigitCoreSamples(u);
    numvoice::DigitRecognizerStart(r);
    for (size_t at = 0; at < core.size(); at += 1600) {
      const int32_t count = static_cast<int32_t>(std::min<size_t>(1600, core.size() - at));
      const int32_t result = numvoice::DigitRecognizerAddSample(r, core.data() + at, count);
      if (result != numvoice::kDigitMoreSamples && result != numvoice::kDigitNoFrame) break;
    }
    uint16_t results[numvoice::kDigitMaxResults * (numvoice::kDigitMaxLength + 1)] = {};
    const int32_t records = numvoice::DigitRecognizerStop(r, results);
    out->clear();
    if (records < 1) return records == 0;
    for (int i = 1; i <= results[0]; ++i) {
      out->push_back(results[i] == numvoice::kDigitPlusUserId ? kDigitPlusModel : results[i]);
    }
    return true;
  });
  numvoice::DigitRecognizerDestroy(r);
  return score;
}

std::vector<Voice> DigitTrainingVoices() {
  return {{"cmn", 175, 50},    {"cmn+m1", 160, 40}, {"cmn+m3", 190, 45}, {"cmn+f1", 170, 60},
          {"cmn+f2", 185, 65}, {"cmn+f4", 165, 55}, {"cmn+m2", 180, 35}, {"cmn+f5", 175, 70},
          {"cmn+m6", 170, 45}, {"cmn+m8", 180, 50}};
}

// Voices never trained on, at speeds 20 % either side of the default and
// pitches outside the training range.
std::vector<Voice> DigitHeldOutVoices() {
  return {{"cmn+m7", 140, 30}, {"cmn+f3", 210, 75}, {"cmn+m5", 210, 25}, {"cmn+m4", 140, 80}};
}

// Another synthesiser of espeak-ng (Klatt's), which the model recognises
// worse than its own voices: the speaker to adapt to.
Voice DigitAdaptationVoice() { return {"cmn+klatt4", 175, 50}; }

std::string DigitModelSource(const std::vector<uint8_t>& block, uint32_t checksum, int rate) {
  std::ostringstream s;
  const std::string name = rate == 16000 ? "16k" : "8k";
  s << "// Generated by tools/speechmodel (speechmodel digits --rate " << rate
    << ") from espeak-ng speech: the\n// built-in digit model of libnumvoice" << name << ".so. Do not edit.\n";
  s << "#include <cstdint>\n\n#include \"speech/numvoice/digit_api.h\"\n\nnamespace numvoice {\n\nnamespace {\n\n";
  s << "alignas(4) const uint8_t kBlock[" << block.size() << "] = {\n";
  for (size_t i = 0; i < block.size(); i += 16) {
    s << "   ";
    for (size_t k = i; k < block.size() && k < i + 16; ++k) {
      char hex[8];
      snprintf(hex, sizeof(hex), " 0x%02x,", block[k]);
      s << hex;
    }
    s << "\n";
  }
  char value[16];
  snprintf(value, sizeof(value), "0x%08Xu", checksum);
  s << "};\n\n}  // namespace\n\nconst DigitBuiltIn& DigitBuiltInModel() {\n";
  s << "  static const DigitBuiltIn model{kBlock, sizeof(kBlock), " << value << ", 1};\n";
  s << "  return model;\n}\n\n}  // namespace numvoice\n";
  return s.str();
}

}  // namespace speechmodel
