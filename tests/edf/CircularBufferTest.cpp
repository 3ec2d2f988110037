/*
 * Tests TShiftRegister, which is addressed backwards from its newest value, and TCircularBuffer,
 * which is addressed by the absolute number each Add returns. Both keep only the newest values up
 * to their capacity. ErrorOf runs an action and returns the message of any Exception it throws, or
 * an empty string, so a bounds failure is checked by whether a message was produced.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "edf/NV2CircularBuffer.h"
#include "platform/Exceptions.h"

namespace {

// Only Exception is caught. Any other thrown type escapes and fails the test.
std::string ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Exception& e) {
    return e.Message();
  }
  return "";
}

TEST(ShiftRegister, KeepsTheNewestValuesAddressedBackwards) {
  TShiftRegister reg(3);
  // With capacity 3, the fourth Add pushes out 1, so index 0 is 4 and index 2 is 2.
  for (int v : {1, 2, 3, 4}) EXPECT_EQ(reg.Add(v), 0);
  EXPECT_EQ(reg.Count(), 3);
  EXPECT_TRUE(reg.IsFull());
  EXPECT_EQ(reg.Items(0), 4);
  EXPECT_EQ(reg.Items(1), 3);
  EXPECT_EQ(reg.Items(2), 2);
  EXPECT_FALSE(reg.IsExist(3));
  EXPECT_EQ(ErrorOf([&] { reg.Items(3); }), "List index out of bounds (0), start 1, end 0");
  EXPECT_NE(ErrorOf([&] { reg.Items(-1); }), "");
  reg.SetItems(2, 20);
  EXPECT_EQ(reg.Items(2), 20);
  EXPECT_EQ(reg.Items(0), 4);
}

TEST(ShiftRegister, ClearStartsOverAndFillKeepsOlderValues) {
  TShiftRegister reg(4);
  reg.Add(7);
  reg.Add(8);
  reg.Clear();
  EXPECT_EQ(reg.Count(), 0);
  EXPECT_FALSE(reg.IsFull());
  EXPECT_NE(ErrorOf([&] { reg.Items(0); }), "");
  reg.Add(5);
  EXPECT_EQ(reg.Items(0), 5);
  reg.Add(6);
  // Fill adds 9s as the newest values until capacity 4 is reached, so the order from newest is 9,
  // 9, 6, 5.
  reg.Fill(9);
  EXPECT_EQ(reg.Count(), 4);
  EXPECT_EQ(reg.Items(0), 9);
  EXPECT_EQ(reg.Items(1), 9);
  EXPECT_EQ(reg.Items(2), 6);
  EXPECT_EQ(reg.Items(3), 5);
}

TEST(ShiftRegister, WritingOutsideTheHeldValuesIsRefusedAndChangesNothing) {
  TShiftRegister reg(3);
  reg.Add(1);
  EXPECT_NE(ErrorOf([&] { reg.SetItems(1, 99); }), "");
  EXPECT_EQ(reg.Count(), 1);
  reg.Add(2);
  EXPECT_EQ(reg.Items(0), 2);
  EXPECT_EQ(reg.Items(1), 1);
}

TEST(CircularBuffer, AddressesValuesByAbsoluteNumber) {
  TCircularBuffer buf(3);
  EXPECT_EQ(buf.EndIndex(), -1);
  std::vector<int32_t> numbers;
  // Numbers keep rising past the capacity. After four adds into three slots, number 0 is gone and
  // StartIndex is 1.
  for (int v : {10, 20, 30, 40}) numbers.push_back(buf.Add(v));
  EXPECT_EQ(numbers, (std::vector<int32_t>{0, 1, 2, 3}));
  EXPECT_EQ(buf.StartIndex(), 1);
  EXPECT_EQ(buf.EndIndex(), 3);
  EXPECT_EQ(buf.Items(1), 20);
  EXPECT_EQ(buf.Items(3), 40);
  // ItemsNm counts back from the newest value, so 0 gives number 3's value.
  EXPECT_EQ(buf.ItemsNm(0), 40);
  EXPECT_TRUE(buf.IsExist(1));
  EXPECT_FALSE(buf.IsExist(0));
  EXPECT_NE(ErrorOf([&] { buf.Items(0); }), "");
  EXPECT_NE(ErrorOf([&] { buf.Items(INT32_MIN); }), "");
  buf.SetItems(2, 33);
  // One back from number 3 is number 2, which now holds 33.
  EXPECT_EQ(buf.ItemsNm(1), 33);

  buf.Clear();
  EXPECT_EQ(buf.Count(), 0);
  // Clear also restarts the numbering at 0.
  EXPECT_EQ(buf.Add(50), 0);
  EXPECT_EQ(buf.StartIndex(), 0);
  EXPECT_EQ(buf.Items(0), 50);
}

}  // namespace
