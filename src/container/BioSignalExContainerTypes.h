#pragma once

#include <bit>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/DateTime.h"
#include "platform/Object.h"
#include "platform/Stream.h"

// The DAZI record container: a 15-byte file header, a meta-seek table, header tags, the cluster
// tag padded to 10240 bytes, then 10240-byte data blocks and optional trailer tags. Numbers are
// little-endian unless stated; the records below mirror the file byte for byte.
static_assert(std::endian::native == std::endian::little,
              "the container records are little-endian");

constexpr uint8_t cTagMagic = 38;
constexpr int32_t cDaziBlockSize = 10240;
// Bytes of a block left for data items after its tag header and recording identifier.
constexpr int32_t cDaziBlockItemCapacity = cDaziBlockSize - 9;
constexpr int32_t cDataItemHeaderSize = 7;
constexpr int32_t MaxChannelCount = 20;

// Tag ids.
constexpr uint8_t cTagMetaSeek = 2;
constexpr uint8_t cTagDataPresence = 4;
constexpr uint8_t cTagEcgInfo = 5;
constexpr uint8_t cTagRecorderInfo = 6;
constexpr uint8_t cTagExtendedInfo = 7;
constexpr uint8_t cTagPatientInfo = 8;
constexpr uint8_t cTagClusters = 32;
constexpr uint8_t cTagMultiDataBlock = 33;
constexpr uint8_t cTagCueingData = 37;
constexpr uint8_t cTagCues = 38;
constexpr uint8_t cTagAdditionalInfo = 48;

// Data ids of the items inside data blocks.
constexpr uint8_t cDataEcg = 32;
constexpr uint8_t cDataResp = 33;
constexpr uint8_t cDataBattery = 37;
constexpr uint8_t cDataButton = 38;
constexpr uint8_t cDataElQuality = 39;
constexpr uint8_t cDataBeat = 41;

#pragma pack(push, 1)
struct TFileHeaderRec {
  char Sign[4];
  uint8_t HeaderSize;
  uint16_t Version;
  int64_t MetaseekOffset;
};

struct TTagHeaderRec {
  uint8_t Magic;
  uint8_t Tag;
  uint8_t Version;
  uint32_t Size;
};

struct TDataItemHeaderRec {
  uint8_t DataId;
  int32_t DataTime;
  uint16_t DataSize;
};

struct TDataPresenceRec {
  uint8_t ECGPresence;
  uint8_t BPPresence;
  uint8_t ReSpPresence;
  uint8_t SpO2Presence;
  uint8_t AAPresence;
  uint8_t PMPresence;
  uint8_t ElectrodesQualityPresence;
  uint8_t BatPresence;
  uint8_t DicPresence;
  uint8_t ButtonPresence;
};

struct TEcgInfoRec {
  uint16_t SampleRate;
  uint8_t ChannelCount;
  uint8_t EncodingMethod;
  uint32_t UnitsPermVNumerator;
  uint32_t UnitsPermVDenominator;
  float ChannelAmplification[MaxChannelCount];
  uint8_t ChannelCodes[MaxChannelCount];
  uint8_t LeadSystem;  // 1 bipolar, 2 monopolar
  uint8_t ReconstructionMethod;
  uint8_t CableCode;
};

struct TRecorderInfoRec {
  char Model[82];
  char SerialNo[82];
  int64_t FirmwareVerion;
};

// The record's own date and time records (the time carries milliseconds, unlike the protocol's).
struct TRecordDateRec {
  uint8_t day;
  uint8_t month;
  uint16_t year;
};

struct TRecordTimeRec {
  uint8_t hour;
  uint8_t minute;
  uint8_t second;
  uint16_t msec;
};

struct TLocationRec {
  float Accuracy;
  double Latitude;
  double Longitude;
};

struct TExtendedInfoRec {
  TRecordDateRec RecordDate;
  TRecordTimeRec RecordTime;
  uint8_t Comment[512];
  uint64_t RecordId;
  uint8_t StopStatus;
  int32_t SpecifiedDuration;
  uint8_t RecordPriority;
  uint8_t SenderAddress[320];
  TLocationRec Location;
  uint8_t StartCode;
  uint16_t Flip;
};

// The patient record as stored in the file (texts UTF-16BE, zero padded).
struct TPatientInfoFileRec {
  uint8_t Name[320];
  TRecordDateRec BirthDate;
  uint8_t Gender;  // 0 male
  uint16_t Heigh;
  uint16_t Weigh;
  uint8_t Note[1024];
  uint8_t IdCode[100];
  uint8_t Address[320];
  uint8_t Phone[60];
  uint8_t Doctor[160];
  uint8_t Organization[320];
  uint8_t OrganizationAddress[320];
  uint8_t OrganizationPhone[60];
  uint8_t Extra[320];
  uint8_t Email[320];
  uint8_t OrganizationEmail[320];
};

struct TCuesHeaderRec {
  uint8_t Offset;
  uint8_t DataType;
  uint32_t CuesCount;
};

struct TCueRec {
  int32_t CueTime;
  int32_t CueTimeLength;
  int64_t CuePosition;
};
#pragma pack(pop)

static_assert(sizeof(TFileHeaderRec) == 15);
static_assert(sizeof(TTagHeaderRec) == 7);
static_assert(sizeof(TDataItemHeaderRec) == 7);
static_assert(sizeof(TDataPresenceRec) == 10);
static_assert(sizeof(TEcgInfoRec) == 115);
static_assert(sizeof(TRecorderInfoRec) == 172);
static_assert(sizeof(TExtendedInfoRec) == 878);
static_assert(sizeof(TPatientInfoFileRec) == 3653);
static_assert(sizeof(TCuesHeaderRec) == 6);
static_assert(sizeof(TCueRec) == 16);

// One data item located in the file. A cue index holds one per item of a long record, so the
// cue packs into 24 bytes.
#pragma pack(push, 4)
struct TCuePoint {
  int32_t DataType = 0;
  int32_t CueTime = 0;
  int32_t CueTimeLength = 0;
  int64_t CuePosition = 0;  // file offset of the item header
  int32_t DataSize = 0;

  int64_t GetFinishTimeCount() const { return int64_t{CueTime} + CueTimeLength - 1; }
};
#pragma pack(pop)
static_assert(sizeof(TCuePoint) == 24);
using TCuePointList = std::vector<TCuePoint>;

class TTag : public TObject {
 public:
  explicit TTag(uint8_t aTagId);

  virtual uint8_t TagVersion() const { return 1; }
  virtual uint32_t TagSize() const = 0;
  virtual bool IsHeaderTag() const { return true; }
  virtual bool IsClusterTag() const { return false; }
  virtual bool IsTrailerTag() const { return false; }
  virtual uint8_t TagId() const = 0;
  // Reads the tag at the stream's position. A failed read raises and leaves the tag as it was.
  virtual void ReadExternal(TStream& aInput);
  virtual void WriteExternal(TStream& aOutput);

  const TTagHeaderRec& HeaderRec() const { return fHeaderRec; }
  int64_t Position() const { return fPosition; }
  bool Loaded() const { return fPosition != 0; }

 protected:
  // Reads and checks a tag header at the stream's position.
  TTagHeaderRec ReadHeader(TStream& aInput) const;
  void WriteHeader(TStream& aOutput);
  virtual void ReadBody(TStream& aInput, const TTagHeaderRec& aHeader) {}
  virtual void WriteBody(TStream& aOutput) {}

  TTagHeaderRec fHeaderRec;
  int64_t fPosition = 0;
};

// Table of tag positions at offset 15, in the order the file lists them.
class TMetaSeek : public TTag {
 public:
  static constexpr uint8_t cTagId = cTagMetaSeek;
  TMetaSeek() : TTag(cTagId) {}
  uint8_t TagId() const override { return cTagId; }
  uint32_t TagSize() const override;

  const std::vector<std::pair<uint8_t, int64_t>>& MetaMap() const { return fMetaMap; }
  // Sets the offset of a tag (0: absent), keeping its place when already listed.
  void SetTagOffset(uint8_t aTagId, int64_t aOffset);
  int64_t TagOffset(uint8_t aTagId) const;

 protected:
  void ReadBody(TStream& aInput, const TTagHeaderRec& aHeader) override;
  void WriteBody(TStream& aOutput) override;

 private:
  std::vector<std::pair<uint8_t, int64_t>> fMetaMap;
};

// A header tag whose body is one fixed record. A body shorter than the record fills its leading
// fields; a longer one is read up to the record's size.
template <typename TRec, uint8_t Id>
class TRecordTag : public TTag {
 public:
  static constexpr uint8_t cTagId = Id;
  TRecordTag() : TTag(Id) { fHeaderRec.Size = TagSize(); }
  uint8_t TagId() const override { return Id; }
  uint32_t TagSize() const override { return sizeof(TRec) + sizeof(TTagHeaderRec); }

  const TRec& Rec() const { return fRec; }
  TRec& Rec() { return fRec; }

 protected:
  void ReadBody(TStream& aInput, const TTagHeaderRec& aHeader) override {
    const uint32_t body = aHeader.Size - static_cast<uint32_t>(sizeof(TTagHeaderRec));
    TRec rec = fRec;
    aInput.ReadBuffer(&rec, std::min<uint32_t>(body, sizeof(TRec)));
    fRec = rec;
  }
  void WriteBody(TStream& aOutput) override { aOutput.WriteBuffer(&fRec, sizeof(TRec)); }

  TRec fRec{};
};

class TDataPresence : public TRecordTag<TDataPresenceRec, cTagDataPresence> {};

class TEcgInfo : public TRecordTag<TEcgInfoRec, cTagEcgInfo> {
 public:
  int32_t SampleRate() const { return fRec.SampleRate; }
  int32_t ChannelCount() const { return fRec.ChannelCount; }
  uint32_t UnitsPermVNumerator() const { return fRec.UnitsPermVNumerator; }
  uint32_t UnitsPermVDenominator() const { return fRec.UnitsPermVDenominator; }
  int32_t LeadSystem() const { return fRec.LeadSystem; }
  int32_t ReconstructionMethod() const { return fRec.ReconstructionMethod; }
  int32_t CableCode() const { return fRec.CableCode; }
};

class TRecorderInfo : public TRecordTag<TRecorderInfoRec, cTagRecorderInfo> {
 public:
  std::string Model() const;
  std::string SerialNo() const;
  int64_t FirmwareVersion() const { return fRec.FirmwareVerion; }
};

class TExtendedInfo : public TRecordTag<TExtendedInfoRec, cTagExtendedInfo> {
 public:
  // RecordDate and RecordTime as one value (0 when they do not form a date and time).
  TDateTime StartDateTime() const;
  void SetStartDateTime(TDateTime aValue);
  std::string Comment() const;
  uint64_t RecordId() const { return fRec.RecordId; }
  int32_t StopStatus() const { return fRec.StopStatus; }
  int32_t SpecifiedDuration() const { return fRec.SpecifiedDuration; }
  int32_t RecordPriority() const { return fRec.RecordPriority; }
  std::string SenderAddress() const;
  TLocationRec Location() const { return fRec.Location; }
  int32_t StartCode() const { return fRec.StartCode; }
  bool Flip() const { return fRec.Flip != 0; }
};

class TPatientInfo : public TRecordTag<TPatientInfoFileRec, cTagPatientInfo> {
 public:
  std::string Name() const;
  // 1 January 1900 when the stored date is not a valid date.
  TDateTime BirthDate() const;
  // True for male (stored 0).
  bool Gender() const { return fRec.Gender == 0; }
  int32_t Heigh() const { return fRec.Heigh; }
  int32_t Weigh() const { return fRec.Weigh; }
  std::string Note() const;
  std::string IdCode() const;
  std::string Address() const;
  std::string Phone() const;
  std::string Doctor() const;
  std::string Organization() const;
  std::string OrganizationAddress() const;
  std::string OrganizationPhone() const;
  std::string Extra() const;
  std::string Email() const;
  std::string OrganizationEmail() const;
};

// The last header tag; it owns the data area. Its 64-bit size is split between the header's Size
// (low half) and the 4 bytes of its body (high half).
class TClusters : public TTag {
 public:
  static constexpr uint8_t cTagId = cTagClusters;
  TClusters() : TTag(cTagId) {}
  uint8_t TagId() const override { return cTagId; }
  uint32_t TagSize() const override { return fHeaderRec.Size; }
  bool IsClusterTag() const override { return true; }

  uint64_t ClusterSize() const { return (uint64_t{fHighSize} << 32) | fHeaderRec.Size; }
  void SetClusterSize(uint64_t aValue);

 protected:
  void ReadBody(TStream& aInput, const TTagHeaderRec& aHeader) override;
  void WriteBody(TStream& aOutput) override;

 private:
  uint32_t fHighSize = 0;
};

// Called for every item of a data block with the stream at the item's first data byte; fills in
// the cue's time length.
using TDataReadProc = std::function<void(TStream& aInput, TCuePoint& aCue)>;

// One 10240-byte data block and the cues of the items it holds.
class TMultiDataBlockHeader : public TTag {
 public:
  static constexpr uint8_t cTagId = cTagMultiDataBlock;
  TMultiDataBlockHeader() : TTag(cTagId) { fHeaderRec.Size = cDaziBlockSize; }
  uint8_t TagId() const override { return cTagId; }
  uint32_t TagSize() const override { return cDaziBlockSize; }
  bool IsHeaderTag() const override { return false; }

  // Reads the block at the stream's position and leaves the stream at the next block. A block
  // whose tag id is not 33, or that the stream ends inside its first 9 bytes, holds no items.
  void ReadExternal(TStream& aInput) override;

  const TCuePointList& GetCueList() const { return fCueList; }
  void Clear() { fCueList.clear(); }
  const TDataReadProc& OnDataRead() const { return fOnDataRead; }
  void SetOnDataRead(TDataReadProc aValue) { fOnDataRead = std::move(aValue); }
  uint16_t RecId() const { return fRecId; }
  int32_t BlockSize() const { return fCapacity; }

 private:
  int32_t fCapacity = cDaziBlockSize;
  uint16_t fRecId = 0;
  TCuePointList fCueList;
  TDataReadProc fOnDataRead;
};

// The cue list of one data type, found only inside the cue index.
class TCues : public TTag {
 public:
  static constexpr uint8_t cTagId = cTagCues;
  explicit TCues(int32_t aDataType = 0) : TTag(cTagId), fDataType(aDataType) {}
  uint8_t TagId() const override { return cTagId; }
  uint32_t TagSize() const override;
  bool IsHeaderTag() const override { return false; }

  bool AddCue(const TCuePoint& aCuePoint);
  // Empties the list and gives its memory back.
  void Clear() { TCuePointList().swap(fCuesList); }
  int32_t DataType() const { return fDataType; }
  const TCuePointList& CuesList() const { return fCuesList; }

 protected:
  void ReadBody(TStream& aInput, const TTagHeaderRec& aHeader) override;
  void WriteBody(TStream& aOutput) override;

 private:
  int32_t fDataType;
  TCuePointList fCuesList;
};

// The cue index after the last block: one cue list per data type.
class TCueingData : public TTag {
 public:
  static constexpr uint8_t cTagId = cTagCueingData;
  TCueingData() : TTag(cTagId) { fHeaderRec.Size = 0; }
  uint8_t TagId() const override { return cTagId; }
  // Whatever the header holds: the writer of the file does not keep it up to date.
  uint32_t TagSize() const override { return fHeaderRec.Size; }
  bool IsHeaderTag() const override { return false; }
  bool IsTrailerTag() const override { return true; }

  void AddCues(const TCuePointList& aCuePointList);
  // The list of a data type, or nullptr.
  TCues* CuesByType(int32_t aType) const;
  void Clear() { fCues.clear(); }
  const std::map<int32_t, std::unique_ptr<TCues>>& Cues() const { return fCues; }

 protected:
  void ReadBody(TStream& aInput, const TTagHeaderRec& aHeader) override;
  void WriteBody(TStream& aOutput) override;

 private:
  std::map<int32_t, std::unique_ptr<TCues>> fCues;
};

// The conclusion text after the last block.
class TAdditionalInfo : public TTag {
 public:
  static constexpr uint8_t cTagId = cTagAdditionalInfo;
  TAdditionalInfo() : TTag(cTagId) {}
  uint8_t TagId() const override { return cTagId; }
  uint32_t TagSize() const override;
  bool IsHeaderTag() const override { return false; }
  bool IsTrailerTag() const override { return true; }

  const std::string& Conclusion() const { return fConclusion; }
  void SetConclusion(const std::string& aValue) { fConclusion = aValue; }

 protected:
  void ReadBody(TStream& aInput, const TTagHeaderRec& aHeader) override;
  void WriteBody(TStream& aOutput) override;

 private:
  std::string fConclusion;
};

// Maps tag ids to the tag classes that read them.
class TTagFactory {
 public:
  using TTagBuilder = std::function<std::unique_ptr<TTag>()>;

  template <typename TTagClass>
  void AddTag() {
    fClasses[TTagClass::cTagId] = [] { return std::make_unique<TTagClass>(); };
  }
  // A new tag of the class registered for the id, or nullptr.
  std::unique_ptr<TTag> BuildTag(uint8_t aTagId) const;

 private:
  std::map<uint8_t, TTagBuilder> fClasses;
};

// The process-wide factory with every tag class of the header and trailer registered.
TTagFactory& TagFactory();

class TContainer {
 public:
  TContainer();

  void Clear();
  TTag* FindTag(uint8_t aTagId) const;
  // FindTag, else a new tag of the registered class appended to the list; nullptr when no class
  // is registered for the id.
  TTag* BuildTEG(uint8_t aTagId);
  // Reads the file header, the meta-seek table and every tag it lists. An error inside a listed
  // tag loses only that tag; a wrong signature raises "File Sign Corrupted".
  void Load(TStream& aInput);

  const TFileHeaderRec& FileHeaderRec() const { return fFileHeaderRec; }
  const TMetaSeek& MetaSeek() const { return *fMetaSeek; }
  bool HeaderIsLoad() const { return fHeaderIsLoad; }
  const std::vector<std::unique_ptr<TTag>>& Tags() const { return fTags; }

 private:
  TFileHeaderRec fFileHeaderRec;
  std::vector<std::unique_ptr<TTag>> fTags;
  std::unique_ptr<TMetaSeek> fMetaSeek;
  bool fHeaderIsLoad = false;
};
