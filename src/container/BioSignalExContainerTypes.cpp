/*
 * Reads and writes the tags of the DAZI container declared in the header. Every tag reads through
 * TTag::ReadExternal, which checks the 7-byte tag header, hands the body to the class's ReadBody
 * and commits header and position only once the body is read. Writing refreshes the header from
 * the class's virtuals before WriteBody. TContainer::Load reads the file header at offset 0 and
 * the meta-seek table after it, then builds a tag for each listed id through the shared factory
 * and reads it at its offset. TMultiDataBlockHeader walks a data block item by item, turning each
 * item into a cue, and TCueingData groups cues into one list per data type.
 */
#include "container/BioSignalExContainerTypes.h"

#include <algorithm>
#include <cstring>

#include "platform/CodePage.h"
#include "platform/Exceptions.h"

namespace {

std::string Utf16Field(const uint8_t* data, size_t size) {
  return Trim(Utf16BeToUtf8(data, size));
}

// Record text fields are fixed-size arrays; the full array is converted, then trimmed.
std::string AnsiField(const char* data, size_t size) {
  return Trim(AnsiToUtf8(std::string_view(data, size)));
}

// Bytes left in the stream after its position; guards counts read from the file before anything
// is allocated for them.
int64_t BytesLeft(TStream& aStream) {
  // Clamped at 0: a position past the end, say 120 in a 100-byte stream, gives 0 rather than a
  // negative count.
  const int64_t pos = aStream.Position();
  return std::max<int64_t>(aStream.Size() - pos, 0);
}

// Raised for counts that need more bytes than are left, and for tag offsets outside the file.
void ReadStreamError() {
  throw EReadError("Stream read error");
}

}  // namespace

// ---- TTag

TTag::TTag(uint8_t aTagId) : fHeaderRec{cTagMagic, aTagId, 1, 0} {}

TTagHeaderRec TTag::ReadHeader(TStream& aInput) const {
  TTagHeaderRec header;
  aInput.ReadBuffer(&header, sizeof(header));
  // A wrong magic raises before the body is touched, with both values in the message.
  if (header.Magic != cTagMagic) {
    throw EReadError("HeaderRec.Magic <> cTagMagic " + std::to_string(header.Magic) +
                     "!=" + std::to_string(cTagMagic));
  }
  // Versions up to the class's own TagVersion are accepted; only newer ones are refused.
  if (header.Version > TagVersion()) throw EReadError("Current version not support");
  return header;
}

void TTag::ReadExternal(TStream& aInput) {
  // Taken before the header is read, so Position() is the offset of the tag header itself.
  const int64_t position = aInput.Position();
  const TTagHeaderRec header = ReadHeader(aInput);
  ReadBody(aInput, header);
  // Header and position are stored only after ReadBody returns, so a throw in either read leaves
  // the previous values and Loaded() keeps its earlier answer.
  fHeaderRec = header;
  fPosition = position;
}

void TTag::WriteHeader(TStream& aOutput) {
  // All four fields are recomputed on every write, so the written Size follows the current TagSize
  // and not what was read.
  fHeaderRec.Magic = cTagMagic;
  fHeaderRec.Tag = TagId();
  fHeaderRec.Version = TagVersion();
  fHeaderRec.Size = TagSize();
  aOutput.WriteBuffer(&fHeaderRec, sizeof(fHeaderRec));
}

void TTag::WriteExternal(TStream& aOutput) {
  WriteHeader(aOutput);
  WriteBody(aOutput);
}

// ---- TMetaSeek

uint32_t TMetaSeek::TagSize() const {
  // The size is 7 header bytes, 1 count byte, then 9 bytes per entry (1 id, 8 offset); 3 entries
  // give 7 + 1 + 27 = 35.
  return static_cast<uint32_t>(sizeof(TTagHeaderRec) + 1 + 9 * fMetaMap.size());
}

void TMetaSeek::SetTagOffset(uint8_t aTagId, int64_t aOffset) {
  for (auto& entry : fMetaMap) {
    if (entry.first == aTagId) {
      entry.second = aOffset;
      return;
    }
  }
  // The count is stored in one byte, so new ids beyond 255 entries are not added; ids already
  // listed are still updated above.
  if (fMetaMap.size() < 255) fMetaMap.emplace_back(aTagId, aOffset);
}

int64_t TMetaSeek::TagOffset(uint8_t aTagId) const {
  for (const auto& entry : fMetaMap)
    if (entry.first == aTagId) return entry.second;
  // An unlisted id and a listed id with offset 0 both give 0.
  return 0;
}

void TMetaSeek::ReadBody(TStream& aInput, const TTagHeaderRec&) {
  uint8_t count = 0;
  aInput.ReadBuffer(&count, 1);
  // With a one-byte count this is at most 255 * 9 = 2295 bytes, so no BytesLeft check is made.
  std::vector<uint8_t> raw(size_t{count} * 9);
  aInput.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size()));
  // Built in a temporary through SetTagOffset: a repeated id keeps its first place and takes its
  // last offset, and fMetaMap changes only after all bytes were read.
  TMetaSeek table;
  for (size_t i = 0; i < count; ++i) {
    int64_t offset;
    // Offsets sit at unaligned positions (i * 9 + 1), so they are copied out byte-wise.
    std::memcpy(&offset, &raw[i * 9 + 1], sizeof(offset));
    table.SetTagOffset(raw[i * 9], offset);
  }
  fMetaMap = std::move(table.fMetaMap);
}

void TMetaSeek::WriteBody(TStream& aOutput) {
  // Cannot exceed 255, since SetTagOffset caps the list.
  const uint8_t count = static_cast<uint8_t>(fMetaMap.size());
  aOutput.WriteBuffer(&count, 1);
  for (const auto& [id, offset] : fMetaMap) {
    aOutput.WriteBuffer(&id, 1);
    aOutput.WriteBuffer(&offset, sizeof(offset));
  }
}

// ---- record tags

std::string TRecorderInfo::Model() const {
  return AnsiField(fRec.Model, sizeof(fRec.Model));
}
std::string TRecorderInfo::SerialNo() const {
  return AnsiField(fRec.SerialNo, sizeof(fRec.SerialNo));
}

TDateTime TExtendedInfo::StartDateTime() const {
  TDateTime date = 0, time = 0;
  const TRecordDateRec& d = fRec.RecordDate;
  const TRecordTimeRec& t = fRec.RecordTime;
  // An invalid date makes the whole value 0; an invalid time only drops the time of day.
  if (!TryEncodeDate(d.year, d.month, d.day, date)) return 0;
  if (!TryEncodeTime(t.hour, t.minute, t.second, t.msec, time)) time = 0;
  return date + time;
}

void TExtendedInfo::SetStartDateTime(TDateTime aValue) {
  int year, month, day, hour, minute, second, msec;
  DecodeDate(aValue, year, month, day);
  DecodeTime(aValue, hour, minute, second, msec);
  // Each part is narrowed to its stored width without checks.
  fRec.RecordDate = {static_cast<uint8_t>(day), static_cast<uint8_t>(month),
                     static_cast<uint16_t>(year)};
  fRec.RecordTime = {static_cast<uint8_t>(hour), static_cast<uint8_t>(minute),
                     static_cast<uint8_t>(second), static_cast<uint16_t>(msec)};
}

std::string TExtendedInfo::Comment() const {
  return Utf16Field(fRec.Comment, sizeof(fRec.Comment));
}
std::string TExtendedInfo::SenderAddress() const {
  return Utf16Field(fRec.SenderAddress, sizeof(fRec.SenderAddress));
}

// Each patient text is a UTF-16BE array decoded over its full declared size.
#define NV_PATIENT_TEXT(Field)                         \
  std::string TPatientInfo::Field() const {            \
    return Utf16Field(fRec.Field, sizeof(fRec.Field)); \
  }
NV_PATIENT_TEXT(Name)
NV_PATIENT_TEXT(Note)
NV_PATIENT_TEXT(IdCode)
NV_PATIENT_TEXT(Address)
NV_PATIENT_TEXT(Phone)
NV_PATIENT_TEXT(Doctor)
NV_PATIENT_TEXT(Organization)
NV_PATIENT_TEXT(OrganizationAddress)
NV_PATIENT_TEXT(OrganizationPhone)
NV_PATIENT_TEXT(Extra)
NV_PATIENT_TEXT(Email)
NV_PATIENT_TEXT(OrganizationEmail)
#undef NV_PATIENT_TEXT

TDateTime TPatientInfo::BirthDate() const {
  TDateTime result;
  const TRecordDateRec& d = fRec.BirthDate;
  if (TryEncodeDate(d.year, d.month, d.day, result)) return result;
  return EncodeDate(1900, 1, 1);
}

// ---- TClusters

void TClusters::SetClusterSize(uint64_t aValue) {
  // Low 32 bits go to the header's Size, the rest to the body: 0x100002800 gives Size 0x2800 and
  // high half 1. TagSize returns only the low half.
  fHeaderRec.Size = static_cast<uint32_t>(aValue);
  fHighSize = static_cast<uint32_t>(aValue >> 32);
}

void TClusters::ReadBody(TStream& aInput, const TTagHeaderRec&) {
  uint32_t high;
  // Only the high half is in the body; ReadExternal then stores the header, which supplies the low
  // half.
  aInput.ReadBuffer(&high, sizeof(high));
  fHighSize = high;
}

void TClusters::WriteBody(TStream& aOutput) {
  aOutput.WriteBuffer(&fHighSize, sizeof(fHighSize));
}

// ---- TMultiDataBlockHeader

void TMultiDataBlockHeader::ReadExternal(TStream& aInput) {
  const int64_t start = aInput.Position();
  // The block end comes from fCapacity, not from the header's Size, and is where the stream is
  // left.
  const int64_t blockEnd = start + fCapacity;
  fCueList.clear();
  // A block cut short by the end of the file contributes the items it holds completely.
  const int64_t end = std::min(blockEnd, aInput.Size());
  // 9 is the 7-byte tag header plus the 2-byte recording identifier.
  if (end - start >= 9) {
    // A bad magic or version raises here, after the cue list was cleared and before the stream is
    // moved to blockEnd.
    const TTagHeaderRec header = ReadHeader(aInput);
    fHeaderRec = header;
    fPosition = start;
    uint16_t recId;
    aInput.ReadBuffer(&recId, sizeof(recId));
    fRecId = recId;
    // Only blocks tagged as data blocks hold items; a trailer tag after the last block does not.
    int64_t pos = start + 9;
    // Each pass needs a whole 7-byte item header before end. Example: a first item at start + 9
    // with DataSize 100 ends at start + 116, where the next header is looked for.
    while (header.Tag == cTagMultiDataBlock && end - pos >= cDataItemHeaderSize) {
      TDataItemHeaderRec item;
      aInput.ReadBuffer(&item, sizeof(item));
      // A zero data id ends the walk; nothing after it in the block is read.
      if (item.DataId == 0) break;
      const int64_t dataEnd = pos + cDataItemHeaderSize + item.DataSize;
      // An item running past its block would take the next block's bytes as its data.
      if (dataEnd > blockEnd) break;
      TCuePoint cue;
      cue.DataType = item.DataId;
      cue.CueTime = item.DataTime;
      // Points at the item header, not at its data.
      cue.CuePosition = pos;
      cue.DataSize = item.DataSize;
      // The callback may move the stream, so the position is set again explicitly below.
      if (fOnDataRead) fOnDataRead(aInput, cue);
      fCueList.push_back(cue);
      pos = dataEnd;
      aInput.SetPosition(pos);
    }
  }
  // Reached on every path that does not raise, including a short block or an early break.
  aInput.SetPosition(blockEnd);
}

// ---- TCues

uint32_t TCues::TagSize() const {
  // The size is 7 + 6 + 16 bytes per cue; 10 cues give 173.
  return static_cast<uint32_t>(sizeof(TTagHeaderRec) + sizeof(TCuesHeaderRec) +
                               sizeof(TCueRec) * fCuesList.size());
}

bool TCues::AddCue(const TCuePoint& aCuePoint) {
  // A cue of another data type is refused and reported by false.
  if (aCuePoint.DataType != fDataType) return false;
  fCuesList.push_back(aCuePoint);
  return true;
}

void TCues::ReadBody(TStream& aInput, const TTagHeaderRec&) {
  TCuesHeaderRec header;
  aInput.ReadBuffer(&header, sizeof(header));
  // Checked before allocating: 1,000,000 cues need 16,000,000 bytes, and fewer left raises
  // EReadError instead of a large allocation.
  if (uint64_t{header.CuesCount} * sizeof(TCueRec) > static_cast<uint64_t>(BytesLeft(aInput)))
    ReadStreamError();
  std::vector<TCueRec> raw(header.CuesCount);
  aInput.ReadBuffer(raw.data(), static_cast<int64_t>(raw.size() * sizeof(TCueRec)));
  TCuePointList cues;
  cues.reserve(raw.size());
  for (const TCueRec& r : raw) {
    // The stored record has no data size, so DataSize of read cues stays 0.
    TCuePoint cue;
    cue.DataType = header.DataType;
    cue.CueTime = r.CueTime;
    cue.CueTimeLength = r.CueTimeLength;
    cue.CuePosition = r.CuePosition;
    cues.push_back(cue);
  }
  // State is replaced only after every record was read.
  fDataType = header.DataType;
  fCuesList = std::move(cues);
}

void TCues::WriteBody(TStream& aOutput) {
  // 13 equals the 7-byte tag header plus this 6-byte header; ReadBody does not look at this field
  // and reads the records right after the header.
  const TCuesHeaderRec header{13, static_cast<uint8_t>(fDataType),
                              static_cast<uint32_t>(fCuesList.size())};
  aOutput.WriteBuffer(&header, sizeof(header));
  for (const TCuePoint& cue : fCuesList) {
    const TCueRec r{cue.CueTime, cue.CueTimeLength, cue.CuePosition};
    aOutput.WriteBuffer(&r, sizeof(r));
  }
}

// ---- TCueingData

void TCueingData::AddCues(const TCuePointList& aCuePointList) {
  for (const TCuePoint& cue : aCuePointList) {
    // operator[] inserts an empty slot for a new type, which is filled at once, giving one list
    // per data type.
    auto& list = fCues[cue.DataType];
    if (!list) list = std::make_unique<TCues>(cue.DataType);
    list->AddCue(cue);
  }
}

TCues* TCueingData::CuesByType(int32_t aType) const {
  auto it = fCues.find(aType);
  return it == fCues.end() ? nullptr : it->second.get();
}

void TCueingData::ReadBody(TStream& aInput, const TTagHeaderRec&) {
  uint8_t count = 0;
  aInput.ReadBuffer(&count, 1);
  std::map<int32_t, std::unique_ptr<TCues>> lists;
  // Each list reads its own tag header, so magic and version are checked per list; a type listed
  // twice keeps the later list.
  for (int i = 0; i < count; ++i) {
    auto cues = std::make_unique<TCues>();
    cues->ReadExternal(aInput);
    const int32_t type = cues->DataType();
    lists[type] = std::move(cues);
  }
  fCues = std::move(lists);
}

void TCueingData::WriteBody(TStream& aOutput) {
  // Lists are written in ascending type order, the map's order.
  const uint8_t count = static_cast<uint8_t>(fCues.size());
  aOutput.WriteBuffer(&count, 1);
  for (auto& [type, cues] : fCues) cues->WriteExternal(aOutput);
}

// ---- TAdditionalInfo

uint32_t TAdditionalInfo::TagSize() const {
  // The size is 7 header bytes, a 4-byte count, then the UTF-16BE text.
  return static_cast<uint32_t>(sizeof(TTagHeaderRec) + 4 + Utf8ToUtf16Be(fConclusion).size());
}

void TAdditionalInfo::ReadBody(TStream& aInput, const TTagHeaderRec&) {
  uint32_t count = 0;
  aInput.ReadBuffer(&count, sizeof(count));
  // The count is in 2-byte units and is checked against the bytes left before anything is
  // allocated.
  if (uint64_t{count} * 2 > static_cast<uint64_t>(BytesLeft(aInput))) ReadStreamError();
  std::vector<uint8_t> text(size_t{count} * 2);
  aInput.ReadBuffer(text.data(), static_cast<int64_t>(text.size()));
  fConclusion = Utf16Field(text.data(), text.size());
}

void TAdditionalInfo::WriteBody(TStream& aOutput) {
  const std::vector<uint8_t> text = Utf8ToUtf16Be(fConclusion);
  // Stored as units, not bytes: 10 bytes of text give a count of 5.
  const uint32_t count = static_cast<uint32_t>(text.size() / 2);
  aOutput.WriteBuffer(&count, sizeof(count));
  aOutput.WriteBuffer(text.data(), static_cast<int64_t>(text.size()));
}

// ---- TTagFactory

std::unique_ptr<TTag> TTagFactory::BuildTag(uint8_t aTagId) const {
  auto it = fClasses.find(aTagId);
  // Unregistered ids give nullptr; the meta-seek, data block and cue list classes are not
  // registered below, so Load skips those ids.
  return it == fClasses.end() ? nullptr : it->second();
}

TTagFactory& TagFactory() {
  // Built once on first call; later calls return the same object.
  static TTagFactory factory = [] {
    TTagFactory f;
    f.AddTag<TEcgInfo>();
    f.AddTag<TRecorderInfo>();
    f.AddTag<TExtendedInfo>();
    f.AddTag<TPatientInfo>();
    f.AddTag<TDataPresence>();
    f.AddTag<TClusters>();
    f.AddTag<TCueingData>();
    f.AddTag<TAdditionalInfo>();
    return f;
  }();
  return factory;
}

// ---- TContainer

TContainer::TContainer()
    : fFileHeaderRec{{'D', 'A', 'Z', 'I'}, 15, 1, 15}, fMetaSeek(std::make_unique<TMetaSeek>()) {}

// The meta-seek table and the file header are kept.
void TContainer::Clear() {
  fTags.clear();
  fHeaderIsLoad = false;
}

TTag* TContainer::FindTag(uint8_t aTagId) const {
  for (const auto& tag : fTags)
    if (tag->TagId() == aTagId) return tag.get();
  return nullptr;
}

TTag* TContainer::BuildTEG(uint8_t aTagId) {
  // Looked up first, so that this path adds at most one tag per id.
  if (TTag* tag = FindTag(aTagId)) return tag;
  std::unique_ptr<TTag> tag = TagFactory().BuildTag(aTagId);
  if (!tag) return nullptr;
  fTags.push_back(std::move(tag));
  return fTags.back().get();
}

void TContainer::Load(TStream& aInput) {
  aInput.SetPosition(0);
  TFileHeaderRec header;
  aInput.ReadBuffer(&header, sizeof(header));
  // Only the 4-byte signature is checked; version and header size are taken as read.
  if (std::memcmp(header.Sign, "DAZI", 4) != 0) throw EReadError("File Sign Corrupted");
  fFileHeaderRec = header;
  fHeaderIsLoad = false;
  // The table is read straight after the 15-byte file header; MetaseekOffset is not used to find
  // it.
  fMetaSeek->ReadExternal(aInput);
  for (const auto& [tagId, offset] : fMetaSeek->MetaMap()) {
    TTag* tag = BuildTEG(tagId);
    if (!tag) continue;
    // Set as soon as the cluster tag is listed, whether or not its read succeeds.
    if (tag->IsClusterTag()) fHeaderIsLoad = true;
    // Offset 0 means absent; the tag still exists in the container with its defaults.
    if (offset == 0) continue;
    try {
      // Offsets outside the file raise here so that the catch below handles them like any damaged
      // tag.
      if (offset < 0 || offset >= aInput.Size()) ReadStreamError();
      aInput.SetPosition(offset);
      tag->ReadExternal(aInput);
    } catch (const Exception&) {
      // A damaged tag is dropped; the rest of the header still loads.
    }
  }
}
