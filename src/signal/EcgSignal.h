#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Object.h"

// Lead system of a recording: bipolar leads, or monopolar electrodes from which the standard
// leads are derived.
enum TEcgLeadSystem { esBipolar, esMonopolar };

// Patient cable codes (0 to 25).
enum TCableID {
  ccNone,
  cc2F,
  cc2AB,
  cc2IB,
  cc3AS,
  cc3IS,
  cc2H,
  cc2V,
  cc3ABipolar,
  cc3IBipolar,
  cc5ABipolar,
  cc5CBipolar,
  cc5IBipolar,
  cc5A3Bipolar,
  cc5I3Bipolar,
  cc7ABipolar,
  cc7CBipolar,
  cc7IBipolar,
  cc4AMonopolar,
  cc4IMonopolar,
  cc5AMonopolar,
  cc5IMonopolar,
  cc7AMonopolar,
  cc7IMonopolar,
  cc10AMonopolar,
  cc10IMonopolar
};

// Sample encodings a recorder reports (0 to 16); they determine its ECG channel count.
enum TDataEncodeMode {
  em8Mch,
  em8MchResp,
  em3Bch,
  em3BchResp,
  em1Bch1,
  em1Bch1Resp,
  em1Bch2,
  em2Mch,
  em2MchResp,
  em3Mch,
  em3MchResp,
  em2Bch,
  em2BchResp,
  em5Mch,
  em5MchResp,
  em1Bch1Finger,
  em3Bch5
};

enum TGender { gMale, gFemale };

// One detected beat: its time in milliseconds from the start of the recording and the heart rate.
struct TBeat {
  int32_t Time = 0;
  int32_t Hr = 0;

  friend bool operator==(const TBeat&, const TBeat&) = default;
};
static_assert(sizeof(TBeat) == 8);

// A file held by a recorder.
struct TFileInfo {
  std::string rName;
  int64_t rFileSize = 0;
  TDateTime rFileTime = 0;

  friend bool operator==(const TFileInfo&, const TFileInfo&) = default;
};

// Patient data as a connected recorder reports it.
struct TPatientInfoRec {
  TDateTime Birthdate = 0;
  bool Gender = false;  // true = male
  int32_t Height = 0;
  int32_t Weight = 0;
  std::string Name;
  std::string Note;
  std::string IdCode;
  std::string Address;
  std::string Phone;
  std::string Extra;
  std::string Email;
};

using TnvLogEvent = std::function<void(TObject* aSender, const std::string& aMessage)>;
using TnvErrorEvent = std::function<void(TObject* aSender, const std::string& aMessage)>;

using TIntegerDynArray = std::vector<int32_t>;
using TBeatDynArray = std::vector<TBeat>;
using TBooleanDynArray = std::vector<bool>;

// Value the signal sources report for time that no recorded data covers.
constexpr int32_t cOutOfSignalValue = 0x7FFF;

// Any source of multichannel ECG with optional respiration, battery, button, beat and
// electrode-quality channels. Times are sample indices ("time counts") at EcgMeasFreq for the
// continuous channels; beats and buttons are in milliseconds. The buffer reads return one
// element per time count of the requested range (events: one element per event found).
class TEcgSignal : public TObject {
 public:
  virtual int32_t GetEcgChannelCount() = 0;
  virtual int32_t GetEcgStartTime() = 0;
  virtual int32_t GetEcgLength() = 0;
  virtual float GetOneMillivoltValue() = 0;
  virtual int32_t GetEcgMeasFreq() = 0;
  virtual TEcgLeadSystem GetEcgLeadSystem() = 0;
  virtual bool GetRespEnable() = 0;
  virtual bool GetFlip() = 0;
  virtual int32_t GetCableCode();
  virtual TIntegerDynArray GetEcgChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                            int32_t aTimeLength);
  virtual TIntegerDynArray GetRespChannelBuf(int32_t aTimeCount, int32_t aTimeLength);
  virtual TIntegerDynArray GetBatteryChannelBuf(int32_t aTimeCount, int32_t aTimeLength);
  virtual TIntegerDynArray GetButtonChannelBuf(int32_t aTimeCount, int32_t aTimeLength);
  virtual TBeatDynArray GetBeatChannelBuf(int32_t aTimeCount, int32_t aTimeLength);
  virtual TIntegerDynArray GetElQualityChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                                  int32_t aTimeLength);
  // One entry per time count; true where an electrode that the ECG channel depends on reports a
  // problem (a positive electrode-quality value other than the out-of-signal marker).
  virtual TBooleanDynArray GetElQualityChannelBufByEcgChannel(int32_t aChannelIndex,
                                                              int32_t aTimeCount,
                                                              int32_t aTimeLength);
  // Estimated ECG length in samples for a record file of the given size.
  virtual int64_t EvalEcgLength(int64_t aFileSize);

  int32_t EcgChannelCount() { return GetEcgChannelCount(); }
  int32_t EcgStartTime() { return GetEcgStartTime(); }
  int32_t EcgLength() { return GetEcgLength(); }
  float OneMillivoltValue() { return GetOneMillivoltValue(); }
  int32_t EcgMeasFreq() { return GetEcgMeasFreq(); }
  TEcgLeadSystem EcgLeadSystem() { return GetEcgLeadSystem(); }
  bool RespEnable() { return GetRespEnable(); }
  bool Flip() { return GetFlip(); }
  int32_t CableCode() { return GetCableCode(); }

  // aValue / OneMillivoltValue; the channel does not matter.
  float ConvertCodeTo_mV(int32_t aChannel, int32_t aValue);
  // Milliseconds to time counts and back, rounded halves to even; 0 while the rate is unknown.
  int32_t Convert_msToTimeCount(int32_t aValue);
  int32_t ConvertTimeCountToMS(int32_t aTimeCount);
};

// Electrode-quality channels an ECG channel depends on, for a lead system and cable code.
std::vector<int32_t> ElQualityChannelsOfEcgChannel(TEcgLeadSystem aLeadSystem, int32_t aCableCode,
                                                   int32_t aEcgChannel);
