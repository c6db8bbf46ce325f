/*
 * Tests MenuModel's widget-free rules: how keys move the focus, which keys close or launch, what a
 * focus change asks the view to hide, show and play, which item zone a point falls in, and the
 * triangular exit corner. Each test builds a fresh MenuModel, puts the focus with SetFocusItem and
 * reads the KeyResult or change record it returns. Zone and exit checks call static members with
 * panel coordinates, and TextToPanelX/Y convert points on the description picture into panel
 * coordinates first.
 */
#include <gtest/gtest.h>

#include "orvane/launch/MenuModel.h"

using orvane::MenuModel;

namespace {

// One row of the key table: the focus before the key, the virtual key pressed, and the item the
// returned KeyResult must name.
struct KeyCase {
    int from;
    int vk;
    int to;
};

// Each KeyCase in the instantiation below runs as its own test instance, so a failing row is
// reported on its own.
class KeyTable : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyTable, MovesTheFocusAsTheTableSays)
{
    // The focus is set first because OnKey moves relative to the current focus item.
    const KeyCase c = GetParam();
    MenuModel m;
    m.SetFocusItem(c.from);
    const MenuModel::KeyResult r = m.OnKey(c.vk);
    EXPECT_EQ(r.command, MenuModel::KeyCommand::Focus);
    EXPECT_EQ(r.item, c.to);
}

// The rows show wrapping (6 Right gives 1, 1 Left gives 6) and row jumps (2 Down gives 5, 5 Down
// gives 2, 6 Up gives 3). Space moves like Right and Backspace like Left. From 0, Left yields -1,
// and from -1, Right yields 0 and Down yields 2.
INSTANTIATE_TEST_SUITE_P(Moves, KeyTable,
                         testing::Values(KeyCase{0, MenuModel::VK_RIGHT, 1}, KeyCase{0, MenuModel::VK_SPACE, 1},
                                         KeyCase{0, MenuModel::VK_LEFT, -1}, KeyCase{0, MenuModel::VK_BACK, -1},
                                         KeyCase{0, MenuModel::VK_UP, 3}, KeyCase{0, MenuModel::VK_DOWN, 3},
                                         KeyCase{6, MenuModel::VK_RIGHT, 1}, KeyCase{1, MenuModel::VK_LEFT, 6},
                                         KeyCase{3, MenuModel::VK_RIGHT, 4}, KeyCase{4, MenuModel::VK_BACK, 3},
                                         KeyCase{2, MenuModel::VK_DOWN, 5}, KeyCase{5, MenuModel::VK_DOWN, 2},
                                         KeyCase{6, MenuModel::VK_UP, 3}, KeyCase{-1, MenuModel::VK_RIGHT, 0},
                                         KeyCase{-1, MenuModel::VK_DOWN, 2}));

TEST(MenuModel, EscClosesEnterLaunchesOtherKeysDoNothing)
{
    MenuModel m;
    // Focus is put on 4 so the Launch result can be checked to carry the focused item.
    m.SetFocusItem(4);
    EXPECT_EQ(m.OnKey(MenuModel::VK_ESCAPE).command, MenuModel::KeyCommand::Close);
    const auto enter = m.OnKey(MenuModel::VK_RETURN);
    EXPECT_EQ(enter.command, MenuModel::KeyCommand::Launch);
    EXPECT_EQ(enter.item, 4);
    // A letter and Delete (46) fall outside the handled keys and give KeyCommand::None rather than
    // a focus move.
    EXPECT_EQ(m.OnKey('A').command, MenuModel::KeyCommand::None);
    EXPECT_EQ(m.OnKey(46 /* Delete */).command, MenuModel::KeyCommand::None);
}

TEST(MenuModel, FocusChangeHidesOldShowsNewAndPicksTheSound)
{
    MenuModel m;
    // The first change hides item 0, which shows the model starts with focus 0; item 1 picks sound
    // 1.
    auto c = m.SetFocusItem(1);
    EXPECT_TRUE(c.changed);
    EXPECT_EQ(c.hideItem, 0);
    EXPECT_EQ(c.showItem, 1);
    EXPECT_EQ(c.sound, 1);

    c = m.SetFocusItem(1);  // the same item again: nothing, no second sound
    EXPECT_FALSE(c.changed);
    EXPECT_EQ(c.sound, 0);

    // Item 5 picks sound 2, so the sound number depends on the item and is not a running count.
    c = m.SetFocusItem(5);
    EXPECT_EQ(c.hideItem, 1);
    EXPECT_EQ(c.showItem, 5);
    EXPECT_EQ(c.sound, 2);

    c = m.SetFocusItem(-1);  // outside 1..6: hides the old one, shows and plays nothing
    EXPECT_TRUE(c.changed);
    EXPECT_EQ(c.hideItem, 5);
    EXPECT_EQ(c.showItem, 0);
    EXPECT_EQ(c.sound, 0);
    EXPECT_EQ(m.focusItem(), -1);
}

TEST(MenuModel, ZonesHaveExclusiveBounds)
{
    struct Case {
        int x, y;
        int item;  // 0: no zone
    };
    // The pairs 48/49 and 217/218 at y 150 show an inclusive left edge and an exclusive right
    // edge. 400/401 at x 300 shows an exclusive bottom. Points such as (135, 350) and (240, 350)
    // lie in the gaps between zones 4, 5 and 6.
    const Case cases[] = {
        {100, 150, 1}, {48, 150, 0},  {49, 150, 1},  {217, 106, 1}, {218, 150, 0}, {300, 150, 2},
        {500, 150, 3}, {500, 185, 0}, {500, 105, 0}, {100, 350, 4}, {135, 350, 0}, {200, 350, 5},
        {300, 400, 6}, {300, 401, 0}, {240, 350, 0}, {600, 400, 0},
    };
    for (const Case& c : cases) {
        const std::vector<int> items = MenuModel::ZonesAt(c.x, c.y);
        if (c.item == 0) {
            EXPECT_TRUE(items.empty()) << c.x << "," << c.y;
        } else {
            // ASSERT stops this case before items[0] is read on an empty or longer vector.
            ASSERT_EQ(items.size(), 1u) << c.x << "," << c.y;
            EXPECT_EQ(items[0], c.item) << c.x << "," << c.y;
        }
    }
}

TEST(MenuModel, ExitCornerIsTheLowerRightTriangle)
{
    // A click at (150, 150) on the description picture is panel (537, 389): no exit.
    EXPECT_FALSE(MenuModel::IsExitPoint(MenuModel::TextToPanelX(150), MenuModel::TextToPanelY(150)));
    // (200, 200) is panel (587, 439), sum 1026: exit.
    EXPECT_TRUE(MenuModel::IsExitPoint(MenuModel::TextToPanelX(200), MenuModel::TextToPanelY(200)));
    EXPECT_FALSE(MenuModel::IsExitPoint(609, 440));  // right bound is exclusive
    EXPECT_FALSE(MenuModel::IsExitPoint(595, 376));  // top bound is exclusive
    // (530, 440) sums to 970 and is rejected while (531, 440) sums to 971 and is accepted, so the
    // diagonal bound is exclusive too.
    EXPECT_FALSE(MenuModel::IsExitPoint(530, 440));  // sum 970 is not above
    EXPECT_TRUE(MenuModel::IsExitPoint(531, 440));
}

}  // namespace
