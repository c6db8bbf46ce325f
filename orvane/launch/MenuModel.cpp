/*
 * Holds focus and hit testing for a six-item menu. Items 1 to 3 share one band of screen zones and
 * 4 to 6 another, and keys move the focus around that two-by-three grid. SetFocusItem reports
 * which item to hide, which to show and which sound to play.
 */
#include "orvane/launch/MenuModel.h"

namespace orvane {

namespace {

struct Zone {
    int item;
    // A point on a bound is outside, so item 1 takes x from 49 to 217.
    int xMin, xMax, yMin, yMax;  // exclusive bounds
};

constexpr Zone kZones[] = {
    {1, 48, 218, 105, 185}, {2, 227, 392, 105, 185}, {3, 420, 585, 105, 185},
    {4, 51, 135, 323, 401}, {5, 139, 223, 323, 401}, {6, 255, 339, 323, 401},
};

}  // namespace

MenuModel::FocusChange MenuModel::SetFocusItem(int n)
{
    FocusChange change;
    // Focusing the item that already has focus reports no change.
    if (n == focusItem_)
        return change;
    change.changed = true;
    // A number that is not a valid item is reported as 0 for hiding or showing, yet it is still
    // stored as the focus.
    change.hideItem = IsValidItem(focusItem_) ? focusItem_ : 0;
    change.showItem = IsValidItem(n) ? n : 0;
    change.sound = SoundOf(n);
    focusItem_ = n;
    return change;
}

std::vector<int> MenuModel::ZonesAt(int x, int y)
{
    std::vector<int> items;
    for (const Zone& z : kZones) {
        // Every zone containing the point is listed, in table order, and a point in none gives an
        // empty list.
        if (x > z.xMin && x < z.xMax && y > z.yMin && y < z.yMax)
            items.push_back(z.item);
    }
    return items;
}

MenuModel::KeyResult MenuModel::OnKey(int vk) const
{
    KeyResult r;
    switch (vk) {
    case VK_ESCAPE:
        r.command = KeyCommand::Close;
        break;
    case VK_RETURN:
        r.command = KeyCommand::Launch;
        r.item = focusItem_;
        break;
    case VK_RIGHT:
    case VK_SPACE:
        r.command = KeyCommand::Focus;
        // Right wraps from 6 to 1 and left from 1 to 6, crossing between the rows.
        r.item = focusItem_ == 6 ? 1 : focusItem_ + 1;
        break;
    case VK_LEFT:
    case VK_BACK:
        r.command = KeyCommand::Focus;
        r.item = focusItem_ == 1 ? 6 : focusItem_ - 1;
        break;
    case VK_UP:
    case VK_DOWN:
        r.command = KeyCommand::Focus;
        // Up and down switch rows within a column, so 5 goes to 2 and 2 goes to 5.
        r.item = focusItem_ >= 4 ? focusItem_ - 3 : focusItem_ + 3;
        break;
    default:
        break;
    }
    return r;
}

bool MenuModel::IsExitPoint(int x, int y)
{
    // Besides lying inside the rectangle, the point must have x + y above kExitSum, which cuts off
    // the rectangle's top-left corner along a diagonal.
    return x > kExitLeft && x < kExitRight && y > kExitTop && y < kExitBottom && x + y > kExitSum;
}

}  // namespace orvane
