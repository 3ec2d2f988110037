/*
 * Opens a DAZI record and serves its signals and events by time. The constructor creates the
 * header tags in the container and signal tables over the record stream; in read mode LoadHeader
 * loads the container and rebuilds the tables with the stored channel layout. With a cue index
 * every table is filled from it at once. Otherwise data blocks are read on demand: at opening,
 * blocks are read from the end until one holds ECG, and the ECG table calls back into
 * HLoadEcgBlockTimePos when a queried stretch is not yet defined. fBlockRead and fBlockErrors
 * record which blocks were read and which failed; button and beat queries go through
 * EnsureEventRange, which reads the blocks their range needs and raises a recorded failure.
 */
#include "container/DaziRecordFile.h"

#include <algorithm>
#include <limits>

#include "platform/DebugOutput.h"
#include "platform/Exceptions.h"

namespace {

// Upper bound for block counts and lengths handed out as int32.
constexpr int64_t cMaxTime = std::numeric_limits<int32_t>::max();

// Non-positive numerators give 0; otherwise it rounds up: 10241 / 10240 gives 2.
int64_t CeilDiv(int64_t a, int64_t b) {
  return a <= 0 ? 0 : (a + b - 1) / b;
}

template <typename TTagClass>
TTagClass* BuildTag(TContainer& aContainer) {
  // The cast relies on BuildTEG returning the class registered for that id, or nullptr when none
  // is registered.
  return static_cast<TTagClass*>(aContainer.BuildTEG(TTagClass::cTagId));
}

// Clears a block reader's item callback when the read ends, however it ends.
struct TDataReadGuard {
  TMultiDataBlockHeader& fBlock;
  // Holds the block by reference and removes the callback, which captures this, even when
  // ReadExternal raises.
  ~TDataReadGuard() { fBlock.SetOnDataRead(nullptr); }
};

}  // namespace

TDaziRecordFile::TDaziRecordFile(const std::string& aFileName, TRecordFileMode aRecordMode)
    : TDaziRecordFile(std::make_unique<TBufferedFileStream>(aFileName), aRecordMode) {
  // Set after the delegated constructor, so LoadHeader has already run by then.
  fFileName = aFileName;
}

TDaziRecordFile::TDaziRecordFile(std::unique_ptr<TStream> aStream, TRecordFileMode aRecordMode)
    : fRecordMode(aRecordMode), fRecordStream(std::move(aStream)) {
  // Allocated once; these are the pages that GetButtonChannelBuf and GetBeatChannelBuf fill.
  fBeatBuff.resize(cBeatBuffLength);
  fButtonBuff.resize(cButtonBuffLength);
  fEcgInfo = BuildTag<TEcgInfo>(fContainer);
  fRecorderInfo = BuildTag<TRecorderInfo>(fContainer);
  fExtendedInfo = BuildTag<TExtendedInfo>(fContainer);
  fPatientInfo = BuildTag<TPatientInfo>(fContainer);
  fDataPresence = BuildTag<TDataPresence>(fContainer);
  fClusters = BuildTag<TClusters>(fContainer);
  fCueingData = BuildTag<TCueingData>(fContainer);
  fAdditionalInfo = BuildTag<TAdditionalInfo>(fContainer);
  // Tables exist before LoadHeader, so a file too short to load still has empty tables to query.
  CreateTables();
  if (fRecordMode == rfmRead) LoadHeader();
}

TDaziRecordFile::~TDaziRecordFile() = default;

void TDaziRecordFile::CreateTables() {
  // Channel counts, method and lead system come from members, so they must be set before the call;
  // LoadHeader calls it again once they are known, replacing every table and its contents.
  fEcgSignalTable = std::make_unique<TEcgSignalTable>(fEcgChannelCount, fChannelCount,
                                                      fReconstructionMethod, fEcgLeadSystem);
  fRespSignalTable = std::make_unique<TSignalTableD>(1, 1);
  fBatterySignalTable = std::make_unique<TSignalTableD>(1, 1);
  fElQualitySignalTable = std::make_unique<TElQualitySignalTable>(9, 9);
  fButtonSignalTable = std::make_unique<TButtonTable>();
  fBeatSignalTable = std::make_unique<TBeatTable>();
  TStream* stream = fRecordStream.get();
  fEcgSignalTable->SetStream(stream);
  fRespSignalTable->SetStream(stream);
  fBatterySignalTable->SetStream(stream);
  fElQualitySignalTable->SetStream(stream);
  fButtonSignalTable->SetStream(stream);
  fBeatSignalTable->SetStream(stream);
  // This is how a time query on the ECG table pulls in the blocks it needs.
  fEcgSignalTable->SetOnLoadBlockTimePos(
      [this](TObject* aSender, int32_t aTime) { HLoadEcgBlockTimePos(aSender, aTime); });
  // New tables start without the value, so it is applied again on every rebuild.
  SetOutOfSignal(fOutOfSignal);
}

void TDaziRecordFile::SetOutOfSignal(int32_t aValue) {
  fOutOfSignal = aValue;
  // Only the low 16 bits, as a signed number, reach the sample tables: 0x18000 gives 0x8000, that
  // is -32768. The button and beat tables get the full value.
  const int16_t low = static_cast<int16_t>(static_cast<uint16_t>(aValue & 0xFFFF));
  fEcgSignalTable->SetOutOfSignal(low);
  fRespSignalTable->SetOutOfSignal(low);
  fBatterySignalTable->SetOutOfSignal(low);
  fElQualitySignalTable->SetOutOfSignal(low);
  fButtonSignalTable->SetOutOfSignal(aValue);
  fBeatSignalTable->SetOutOfSignal(TBeat{aValue, 0});
}

void TDaziRecordFile::LoadHeader() {
  TStream& stream = *fRecordStream;
  const int64_t size = stream.Size();
  // Under 4096 bytes nothing is loaded: the constructor's tables and default settings stay.
  if (size < 4096) return;
  fContainer.Load(stream);

  const TEcgInfoRec& ecg = fEcgInfo->Rec();
  fRespPresence = fDataPresence->Rec().ReSpPresence != 0;
  fChannelCount = ecg.ChannelCount;
  fEcgMeasFreq = ecg.SampleRate;
  // A zero denominator gives 1; otherwise, for example, 400 / 2 gives 200.
  fOneMillivoltValue = ecg.UnitsPermVDenominator == 0
                           ? 1.0f
                           : static_cast<float>(static_cast<double>(ecg.UnitsPermVNumerator) /
                                                ecg.UnitsPermVDenominator);
  fEcgLeadSystem = ecg.LeadSystem == 2 ? esMonopolar : esBipolar;
  fReconstructionMethod = ecg.ReconstructionMethod;
  const bool rebuilt =
      (fReconstructionMethod == 1 || fReconstructionMethod == 2) && fEcgLeadSystem == esMonopolar;
  // Example: 8 stored channels, monopolar, method 1 gives 12 ECG channels.
  fEcgChannelCount = rebuilt ? fChannelCount + 4 : fChannelCount;

  // Rebuilt now that channel count, lead system and method are known.
  CreateTables();
  if (fCueingData->Loaded()) {
    // A table keeps what it needs of its cues; the list itself is given back at once, which
    // halves the memory a long record holds.
    auto build = [this](auto& aTable, int32_t aType) {
      if (TCues* cues = fCueingData->CuesByType(aType)) {
        aTable.BuildSignalTable(cues->CuesList());
        cues->Clear();
      }
    };
    build(*fEcgSignalTable, cDataEcg);
    build(*fRespSignalTable, cDataResp);
    build(*fBatterySignalTable, cDataBattery);
    build(*fElQualitySignalTable, cDataElQuality);
    build(*fButtonSignalTable, cDataButton);
    build(*fBeatSignalTable, cDataBeat);
  }
  fCurrentStreamPosition = stream.Position();
  // Both are fixed at one block size, so data starts at offset 10240.
  fDataBlockSize = cDaziBlockSize;
  fHeaderSize = cDaziBlockSize;
  if (fCueingData->Loaded()) {
    // With a cue index everything is already placed; no block is counted or read here.
    fEcgLength = fEcgSignalTable->FinishTimeCount();
    return;
  }

  // Trailer tags follow the last block; they are never read as blocks.
  int64_t dataEnd = size;
  for (const TTag* trailer :
       {static_cast<const TTag*>(fAdditionalInfo), static_cast<const TTag*>(fCueingData)}) {
    const int64_t offset = fContainer.MetaSeek().TagOffset(trailer->TagId());
    // Only a trailer starting inside the data area shortens it. Example: size 60000 with the cue
    // index at 51300 gives (51300 - 10240) / 10240 rounded up, 5 blocks.
    if (offset >= fHeaderSize && offset < dataEnd) dataEnd = offset;
  }
  fBlockCount = static_cast<int32_t>(
      std::min<int64_t>(CeilDiv(dataEnd - fHeaderSize, cDaziBlockSize), cMaxTime));
  // One flag per block, all unread.
  fBlockRead.assign(static_cast<size_t>(fBlockCount), false);
  if (!fEcgSignalTable->IsContinuous())
    throw EAssertionFailed("ECG signal table is not continuous");
  // The last block fixes where the recording ends. When it cannot be read, or holds no ECG (a
  // block left empty at the end), the blocks before it are tried: damage at the end costs what
  // it covers, as damage elsewhere does.
  for (int32_t i = fBlockCount - 1; i >= 0 && fEcgSignalTable->BlockCount() == 0; --i) {
    try {
      // The loop stops at the first block from the end that gives the table an ECG block; a
      // failure is logged and the block before it is tried.
      LoadBlockByIndex(i);
    } catch (const Exception& e) {
      DebugOutput("LoadHeader " + e.Message());
    }
  }
  fEcgLength = fEcgSignalTable->FinishTimeCount();
}

void TDaziRecordFile::LoadBlockByIndex(int32_t aBlockIndex) {
  // Indexes past fBlockRead, which is empty when a cue index was loaded, are read without being
  // marked.
  if (aBlockIndex < 0) return;
  // A block counts as read even when reading it fails: reading it again would fail again. Its
  // failure is kept, so that every event query over it reports it.
  if (aBlockIndex < static_cast<int32_t>(fBlockRead.size()) && !fBlockRead[aBlockIndex]) {
    fBlockRead[aBlockIndex] = true;
    ++fBlocksReadCount;
  }
  try {
    ReadBlock(aBlockIndex);
  } catch (const Exception& e) {
    // try_emplace keeps the first message for a block; a later failure of the same block does not
    // replace it.
    fBlockErrors.try_emplace(aBlockIndex, "Data block " + std::to_string(aBlockIndex) +
                                              " cannot be read: " + e.Message());
    // Raised again so each caller decides whether to log it or pass it on.
    throw;
  }
}

void TDaziRecordFile::ReadBlock(int32_t aBlockIndex) {
  // Computed in 64 bits to avoid int32 overflow: block 3 starts at 10240 + 3 * 10240 = 40960.
  const int64_t position = int64_t{fHeaderSize} + int64_t{cDaziBlockSize} * aBlockIndex;
  // A block starting at or past the end adds nothing and is not an error.
  if (position >= fRecordStream->Size()) return;
  fRecordStream->SetPosition(position);
  {
    // The guard is declared first so the callback is cleared when this scope ends, thrown or not.
    TDataReadGuard guard{fMultiDataBlock};
    fMultiDataBlock.SetOnDataRead(
        [this](TStream& aInput, TCuePoint& aCue) { EvalCueTimeLength(aInput, aCue); });
    fMultiDataBlock.ReadExternal(*fRecordStream);
  }
  // Reused for every block: emptied, then filled with this block's cues grouped by type.
  fCueingBlockData.Clear();
  fCueingBlockData.AddCues(fMultiDataBlock.GetCueList());
  auto update = [&](auto& aTable, int32_t aType) {
    if (const TCues* cues = fCueingBlockData.CuesByType(aType))
      aTable.UpdateSignalTable(cues->CuesList(), aBlockIndex);
  };
  update(*fEcgSignalTable, cDataEcg);
  // Checked right after the ECG update and before the other tables; the throw reaches
  // LoadBlockByIndex, which records it as this block's failure.
  if (!fEcgSignalTable->IsContinuousAfterUpdate())
    throw EAssertionFailed("ECG signal table is not continuous");
  update(*fRespSignalTable, cDataResp);
  update(*fBatterySignalTable, cDataBattery);
  update(*fElQualitySignalTable, cDataElQuality);
  update(*fButtonSignalTable, cDataButton);
  update(*fBeatSignalTable, cDataBeat);
}

void TDaziRecordFile::EvalCueTimeLength(TStream& aInput, TCuePoint& aCue) {
  switch (aCue.DataType) {
    case cDataEcg:
      aCue.CueTimeLength =
          TEcgSignalTable::ItemTimeLength(aCue.DataSize, fChannelCount, fReconstructionMethod);
      break;
    case cDataResp:
    case cDataBattery:
      // Two bytes per value: 100 bytes give 50.
      aCue.CueTimeLength = aCue.DataSize / 2;
      break;
    case cDataButton:
      // A button item covers one time count.
      aCue.CueTimeLength = 1;
      break;
    case cDataElQuality:
      // Nine bytes per time count: 90 bytes give 10.
      aCue.CueTimeLength = aCue.DataSize / 9;
      break;
    case cDataBeat: {
      // Fewer than 6 bytes leave the length at 0.
      if (aCue.DataSize < 6) break;
      // The item's last beat ends its time span.
      aInput.Seek(aCue.DataSize - 6, TSeekOrigin::soCurrent);
      int32_t offset;
      if (aInput.Read(&offset, sizeof(offset)) == sizeof(offset))
        aCue.CueTimeLength = TBeatTable::ItemTimeLength(offset);
      break;
    }
    default:
      break;
  }
}

// Searches outward from aBlock, trying the higher side first at each distance: aBlock, aBlock + 1,
// aBlock - 1, aBlock + 2 and so on. Example: aBlock 5 in 3..6 with 5 and 6 read gives 4. Returns
// -1 when every block in range is read; the range must lie within fBlockRead.
int32_t TDaziRecordFile::NearestUnreadBlock(int32_t aBlock, int32_t aLow, int32_t aHigh) const {
  for (int32_t d = 0; aBlock - d >= aLow || aBlock + d <= aHigh; ++d) {
    if (aBlock + d <= aHigh && !fBlockRead[aBlock + d]) return aBlock + d;
    if (d > 0 && aBlock - d >= aLow && !fBlockRead[aBlock - d]) return aBlock - d;
  }
  return -1;
}

void TDaziRecordFile::HLoadEcgBlockTimePos(TObject*, int32_t aStartTimeCount) {
  TEcgSignalTable& table = *fEcgSignalTable;
  // Each pass reads a block not read before, so the search ends after at most every block.
  for (int64_t pass = 0; pass <= int64_t{fBlockCount}; ++pass) {
    const int32_t k = table.SearchBlockByTimeCount(aStartTimeCount);
    // No stretch at that time, or one already defined: nothing is left to load.
    if (k < 0 || table.Blocks(k).Defined()) return;
    const int32_t lo = std::max(table.Blocks(k).StartBlockIndex(), 0);
    const int32_t hi = std::min(table.Blocks(k).EndBlockIndex(), fBlockCount - 1);
    // A proportional guess: time 19000 with 100 blocks over length 1900000 gives block 1, which is
    // then clamped into the stretch's block range.
    const int64_t estimate =
        int64_t{aStartTimeCount} * fBlockCount / std::max<int64_t>(fEcgLength, 1);
    // A block already read brought everything it holds (a block without ECG, or a damaged one,
    // brings nothing for this stretch); the nearest unread one is tried instead. When none is
    // left in the stretch's range, nothing can define it: it is a gap.
    const int32_t blockIndex =
        lo > hi ? -1
                : NearestUnreadBlock(static_cast<int32_t>(std::clamp<int64_t>(estimate, lo, hi)),
                                     lo, hi);
    if (blockIndex < 0) {
      // Marks the stretch as having no data, so later queries stop here.
      table.DefineAsGap(k);
      return;
    }
    DebugOutput("HLoadEcgBlockTimePos " + std::to_string(blockIndex));
    // A failure is only logged: the block is marked read, so the next pass tries another one.
    try {
      LoadBlockByIndex(blockIndex);
    } catch (const Exception& e) {
      DebugOutput("HLoadEcgBlockTimePos " + e.Message());
    }
  }
}

int64_t TDaziRecordFile::EvalEcgLength(int64_t aFileSize) {
  // Blocks after the header, times 19000, split over the channels: two blocks and two channels
  // give 19000.
  const int64_t blocks = CeilDiv(aFileSize - fHeaderSize, cDaziBlockSize);
  return CeilDiv(blocks * 19000, std::max(fChannelCount, 1));
}

int32_t TDaziRecordFile::GetEcgStartTime() {
  return fEcgSignalTable->StartTimeCount();
}

int32_t TDaziRecordFile::GetEcgLength() {
  // The last time count plus one is the length, clamped to int32: finish 999 gives 1000.
  return static_cast<int32_t>(
      std::min<int64_t>(int64_t{fEcgSignalTable->FinishTimeCount()} + 1, cMaxTime));
}

bool TDaziRecordFile::GetFlip() {
  return fExtendedInfo->Flip();
}

int32_t TDaziRecordFile::GetCableCode() {
  return fEcgInfo->CableCode();
}

template <typename Table>
int32_t TDaziRecordFile::ReadContinuous(Table& aTable, int32_t aChannel, int32_t aTimeCount,
                                        int32_t aTimeLength, int32_t* aBuffer) {
  // Non-positive lengths read nothing.
  if (aTimeLength <= 0) return 0;
  try {
    aTable.ReadChannel(aChannel, aTimeCount, aTimeLength, aBuffer);
  } catch (const std::exception& e) {
    DebugOutput(std::string("GetChannelBuf Exception ") + e.what());
    // A failed read still reports the full length, with the buffer zeroed, so callers cannot tell
    // it from zero samples.
    std::fill(aBuffer, aBuffer + aTimeLength, 0);
  }
  return aTimeLength;
}

TIntegerDynArray TDaziRecordFile::GetEcgChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                                   int32_t aTimeLength) {
  return fEcgSignalTable->GetChannelBuf(aChannelIndex, aTimeCount, aTimeLength);
}

TIntegerDynArray TDaziRecordFile::GetRespChannelBuf(int32_t aTimeCount, int32_t aTimeLength) {
  return fRespSignalTable->GetChannelBuf(0, aTimeCount, aTimeLength);
}

TIntegerDynArray TDaziRecordFile::GetBatteryChannelBuf(int32_t aTimeCount, int32_t aTimeLength) {
  return fBatterySignalTable->GetChannelBuf(0, aTimeCount, aTimeLength);
}

TIntegerDynArray TDaziRecordFile::GetElQualityChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                                         int32_t aTimeLength) {
  return fElQualitySignalTable->GetChannelBuf(aChannelIndex, aTimeCount, aTimeLength);
}

int32_t TDaziRecordFile::GetChannelBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                       int32_t aTimeLength, int32_t* aBuffer,
                                       int32_t aBufferLength) {
  // The request is cut to the buffer's length before reading.
  return ReadContinuous(*fEcgSignalTable, aChannelIndex, aTimeCount,
                        std::min(aTimeLength, aBufferLength), aBuffer);
}

int32_t TDaziRecordFile::GetRespBuf(int32_t aTimeCount, int32_t aTimeLength, int32_t* aBuffer,
                                    int32_t aBufferLength) {
  return ReadContinuous(*fRespSignalTable, 0, aTimeCount, std::min(aTimeLength, aBufferLength),
                        aBuffer);
}

int32_t TDaziRecordFile::GetBatteryBuf(int32_t aTimeCount, int32_t aTimeLength, int32_t* aBuffer,
                                       int32_t aBufferLength) {
  return ReadContinuous(*fBatterySignalTable, 0, aTimeCount, std::min(aTimeLength, aBufferLength),
                        aBuffer);
}

int32_t TDaziRecordFile::GetElQualityBuf(int32_t aChannelIndex, int32_t aTimeCount,
                                         int32_t aTimeLength, int32_t* aBuffer,
                                         int32_t aBufferLength) {
  return ReadContinuous(*fElQualitySignalTable, aChannelIndex, aTimeCount,
                        std::min(aTimeLength, aBufferLength), aBuffer);
}

int64_t TDaziRecordFile::MsToTimeCount(int64_t aMs) const {
  // Milliseconds to sample counts at the ECG rate: 1500 ms at 250 gives 375.
  return aMs * fEcgMeasFreq / 1000;
}

void TDaziRecordFile::EnsureEventRange(int64_t aFromMs, int64_t aToMs) {
  // With a cue index every table was built at opening; with no blocks there is nothing to read.
  if (fCueingData->Loaded() || fBlockCount == 0) return;
  TEcgSignalTable& table = *fEcgSignalTable;
  // Without ECG every block was read at opening; events may lie in any of them.
  if (table.BlockCount() == 0) {
    CheckBlocksRead(0, fBlockCount - 1);
    return;
  }
  // With no ECG rate the times cannot be converted, so the whole table from 0 is covered.
  int64_t t = fEcgMeasFreq > 0 ? std::max<int64_t>(MsToTimeCount(aFromMs), 0) : 0;
  const int64_t to = fEcgMeasFreq > 0 ? MsToTimeCount(aToMs) : table.FinishTimeCount();
  // Scanning stops at the end of the ECG even when the range goes past it.
  const int64_t last = std::min<int64_t>(to, table.FinishTimeCount());
  int32_t firstFileBlock = fBlockCount, lastFileBlock = -1;
  // Walks stretch by stretch, loading undefined ones, and widens the file block range to cover
  // them.
  while (t <= last) {
    int32_t k = table.SearchBlockByTimeCount(t);
    if (k >= 0 && !table.Blocks(k).Defined()) {
      HLoadEcgBlockTimePos(this, static_cast<int32_t>(t));
      k = table.SearchBlockByTimeCount(t);
    }
    // No stretch at t: the walk ends.
    if (k < 0) break;
    firstFileBlock = std::min(firstFileBlock, table.Blocks(k).StartBlockIndex());
    lastFileBlock = std::max(lastFileBlock, table.Blocks(k).EndBlockIndex());
    // Continues right after the stretch just covered.
    t = int64_t{table.Blocks(k).FinishTimeCount()} + 1;
  }
  // Events are written after the ECG they belong to, so they may sit in the next file block;
  // events after the end of the ECG sit in the blocks after it, all read at opening.
  const int32_t next = lastFileBlock + 1;
  if (lastFileBlock >= 0 && next < fBlockCount && !fBlockRead[next]) {
    try {
      LoadBlockByIndex(next);
    } catch (const Exception& e) {
      DebugOutput("EnsureEventRange " + e.Message());
    }
  }
  // A range reaching past the ECG also covers every block from the last ECG block to the end.
  if (to > table.FinishTimeCount()) {
    firstFileBlock = std::min(firstFileBlock, table.Blocks(table.BlockCount() - 1).EndBlockIndex());
    lastFileBlock = fBlockCount - 1;
  }
  // lastFileBlock + 1 takes in the next block as well. When no stretch was found the range is
  // empty (fBlockCount to 0), and nothing is raised.
  CheckBlocksRead(firstFileBlock, lastFileBlock + 1);
}

void TDaziRecordFile::CheckBlocksRead(int32_t aFirst, int32_t aLast) const {
  // The first recorded failure at or after aFirst; both ends are inclusive and only that one
  // message is raised.
  const auto failed = fBlockErrors.lower_bound(aFirst);
  if (failed != fBlockErrors.end() && failed->first <= aLast) throw EReadError(failed->second);
}

int32_t TDaziRecordFile::GetButtonBuf(int32_t aTimeCount, int32_t aTimeLength, int32_t* aBuffer,
                                      int32_t aBufferLength) {
  if (aTimeLength < 0 || aBufferLength <= 0) return 0;
  // Starts earlier by the table's MaxEventReach, so events beginning before the range but reaching
  // into it are covered; this may raise a recorded block failure.
  EnsureEventRange(int64_t{aTimeCount} - fButtonSignalTable->MaxEventReach(),
                   int64_t{aTimeCount} + aTimeLength);
  return fButtonSignalTable->GetChannelBuf(0, aTimeCount, aTimeLength, aBuffer, aBufferLength);
}

int32_t TDaziRecordFile::GetBeatBuf(int32_t aTimeCount, int32_t aTimeLength, TBeat* aBuffer,
                                    int32_t aBufferLength) {
  if (aTimeLength < 0 || aBufferLength <= 0) return 0;
  EnsureEventRange(int64_t{aTimeCount} - fBeatSignalTable->MaxEventReach(),
                   int64_t{aTimeCount} + aTimeLength);
  return fBeatSignalTable->GetChannelBuf(0, aTimeCount, aTimeLength, aBuffer, aBufferLength);
}

TIntegerDynArray TDaziRecordFile::GetButtonChannelBuf(int32_t aTimeCount, int32_t aTimeLength) {
  // One call into the fixed page; no further pages are fetched.
  const int32_t n = GetButtonBuf(aTimeCount, aTimeLength, fButtonBuff.data(), cButtonBuffLength);
  return TIntegerDynArray(fButtonBuff.begin(), fButtonBuff.begin() + n);
}

TBeatDynArray TDaziRecordFile::GetBeatChannelBuf(int32_t aTimeCount, int32_t aTimeLength) {
  TBeatDynArray result;
  if (aTimeLength < 0) return result;
  const int64_t end = int64_t{aTimeCount} + aTimeLength;
  int64_t start = aTimeCount;
  // Each pass fetches one page of beats from start to end; the int32 bound keeps the casts below
  // in range.
  while (start <= end && start <= std::numeric_limits<int32_t>::max()) {
    int32_t n = GetBeatBuf(static_cast<int32_t>(start), static_cast<int32_t>(end - start),
                           fBeatBuff.data(), cBeatBuffLength);
    // No beats left.
    if (n == 0) break;
    // A partial page is the last one.
    if (n < cBeatBuffLength) {
      result.insert(result.end(), fBeatBuff.begin(), fBeatBuff.begin() + n);
      break;
    }
    // A full page: the next one starts after its last beat. Beats sharing that time are left to
    // the next page so that none is lost, unless the whole page shares it.
    const int32_t lastTime = fBeatBuff[n - 1].Time;
    int32_t keep = n;
    while (keep > 0 && fBeatBuff[keep - 1].Time == lastTime) --keep;
    // A whole page with one time keeps all its beats and the next page starts after that time.
    // Example: times 10, 20, 30, 30 keep two and restart at 30; times 30, 30, 30, 30 keep four and
    // restart at 31.
    if (keep == 0) {
      keep = n;
      start = int64_t{lastTime} + 1;
    } else {
      start = lastTime;
    }
    result.insert(result.end(), fBeatBuff.begin(), fBeatBuff.begin() + keep);
  }
  return result;
}
