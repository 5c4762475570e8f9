#include "rig/Rig.h"
#include "rig/PartTransform.h"

#include <cmath>
#include <cstring>

int Rig::indexOf (PartId id) const noexcept
{
    if (id == 0)
        return -1;

    if (isValidIndex (lookupHint) && ids.getUnchecked (lookupHint) == id)
        return lookupHint;

    for (int i = ids.size(); --i >= 0;)
    {
        if (ids.getUnchecked (i) == id)
        {
            lookupHint = i;
            return i;
        }
    }

    return -1;
}

int Rig::append (const RigPart& part)
{
    parts.add (part);
    ids.add (nextId++);
    changeLinks();
    return parts.size() - 1;
}

int Rig::addPart (const juce::String& name, const juce::Image& image, juce::Point<float> position)
{
    RigPart part;
    part.name = name;
    part.image = image;
    part.x = position.x;
    part.y = position.y;
    return append (part);
}

void Rig::remove (int index)
{
    if (! isValidIndex (index))
        return;

    const auto id = ids.getUnchecked (index);
    parts.remove (index);
    ids.remove (index);
    changeLinks();

    if (currentId == id)
        currentId = 0;

    if (linkSourceId == id)
        linkSourceId = 0;
}

void Rig::clear()
{
    parts.clear();
    parts.minimiseStorageOverheads();
    ids.clear();
    ids.minimiseStorageOverheads();
    currentId = 0;
    linkSourceId = 0;
    changeLinks();
}

int Rig::bringToFront (int index)
{
    if (! isValidIndex (index))
        return -1;

    const RigPart copy = parts.getReference (index);
    const auto id = ids.getUnchecked (index);
    parts.remove (index);
    ids.remove (index);
    parts.add (copy);
    ids.add (id);
    changeLinks();
    return parts.size() - 1;
}

int Rig::moveToPlace (int index, int place)
{
    if (index < 1 || ! isValidIndex (index))
        return -1;

    place = juce::jlimit (1, parts.size() - 1, place);

    if (place != index)
    {
        parts.move (index, place);
        ids.move (index, place);
        changeLinks();
    }

    return place;
}

int Rig::moveInOrder (int index, OrderMove move)
{
    // clang-format off
    switch (move)
    {
        case OrderMove::up:      return moveToPlace (index, index + 1);
        case OrderMove::down:    return moveToPlace (index, index - 1);
        case OrderMove::top:     return moveToPlace (index, parts.size() - 1);
        case OrderMove::bottom:  return moveToPlace (index, 1);
    }
    // clang-format on

    return -1;
}

void Rig::replaceAll (const juce::Array<RigPart>& newParts)
{
    // Built aside first: newParts may be this rig's own list.
    juce::Array<RigPart> freshParts (newParts);
    juce::Array<PartId> freshIds;
    freshIds.ensureStorageAllocated (freshParts.size());

    for (int i = 0; i < freshParts.size(); ++i)
        freshIds.add (nextId++);

    clear();
    parts.swapWith (freshParts);
    ids.swapWith (freshIds);
    changeLinks();
}

void Rig::restore (juce::Array<RigPart> newParts, juce::Array<PartId> newIds)
{
    jassert (newParts.size() == newIds.size());

    parts.swapWith (newParts);
    ids.swapWith (newIds);
    lookupHint = -1;

    for (auto id : ids)
    {
        jassert (id != 0 && id < nextId);
        nextId = juce::jmax (nextId, id + 1);
    }

    // A part that is gone can no longer be edited, and must not come back as
    // current when a later redo brings it back.
    if (indexOf (currentId) < 0)
        currentId = 0;

    if (indexOf (linkSourceId) < 0)
        linkSourceId = 0;

    changeLinks();
}

//==============================================================================
int Rig::findPartByName (const juce::String& name) const
{
    return linksNow().firstNamed (name);
}

int Rig::findParentOf (int index) const
{
    return linksNow().parentOf (index);
}

const PartLinks& Rig::linksNow() const
{
    // Checked (one pointer per name and parent) only after something may
    // have changed a name, a parent or the order; rebuilt only if it did.
    if (cache.checkedAt != linkRevision)
    {
        cache.links.refresh (parts);
        cache.checkedAt = linkRevision;
    }

    return cache.links;
}

//==============================================================================
void Rig::clearSelection() noexcept
{
    for (auto& part : parts)
    {
        part.selected = false;
        part.parentOfSelected = false;
    }

    ++revision;
}

int Rig::select (int index, SelectionPlace place)
{
    // The background is never selected, by the table or by the canvas.
    if (index < 1 || ! isValidIndex (index))
        return -1;

    clearSelection();
    parts.getReference (index).selected = true;

    // The parent is the first namesake where the part stands now.
    const auto parentIndex = findParentOf (index);

    if (place == SelectionPlace::bringToFront)
    {
        // The part goes on top as a copy of itself, so when it is its own first
        // namesake parent, the mark stays behind on nothing.
        if (parentIndex >= 0 && parentIndex != index)
            parts.getReference (parentIndex).parentOfSelected = true;

        index = bringToFront (index);
    }
    else if (parentIndex >= 0)
    {
        parts.getReference (parentIndex).parentOfSelected = true;
    }

    setCurrentPart (index);
    return index;
}

//==============================================================================
template <typename Visitor>
void Rig::forEachInSubtree (int root, Visitor&& visit)
{
    // A drag walks the same part's subtree at every step, and the links only
    // change with names, parents and order: the order of the last walk is
    // kept and walked again as long as they stand.
    if (root != cache.walkRoot || cache.walkLinkRevision != linkRevision)
    {
        findSubtree (root, cache.walkOrder);
        cache.walkRuns.clear();

        for (const auto index : cache.walkOrder)
        {
            if (! cache.walkRuns.empty() && cache.walkRuns.back().first + cache.walkRuns.back().count == index)
                ++cache.walkRuns.back().count;
            else
                cache.walkRuns.push_back ({ index, 1 });
        }

        cache.walkRoot = root;
        cache.walkLinkRevision = linkRevision;
    }

    auto* const first = parts.begin();

    for (const auto& run : cache.walkRuns)
        for (auto* part = first + run.first, *end = part + run.count; part != end; ++part)
            visit (*part);
}

void Rig::findSubtree (int root, std::vector<int>& order) const
{
    // Breadth-first over the children-by-name relation, each part at most once:
    // a part named like its own parent, or a loop from a file, ends here. All
    // parts of a name share their children, so each name is expanded once and
    // every part costs the same whatever its namesakes: the walk is linear in
    // the parts it reaches.
    const auto& index = linksNow();
    const auto n = static_cast<size_t> (parts.size());
    visited.assign (n, 0);
    expanded.assign (n, 0);
    order.clear();

    visited[static_cast<size_t> (root)] = 1;
    order.push_back (root);

    for (size_t next = 0; next < order.size(); ++next)
    {
        const auto current = order[next];
        const auto name = static_cast<size_t> (index.nameOf (current));

        if (expanded[name] != 0)
            continue;

        expanded[name] = 1;

        for (const auto child : index.childrenOf (current))
        {
            if (visited[static_cast<size_t> (child)] == 0)
            {
                visited[static_cast<size_t> (child)] = 1;
                order.push_back (child);
            }
        }
    }
}

void Rig::moveWithDescendants (int index, float dx, float dy)
{
    if (! isValidIndex (index))
        return;

    forEachInSubtree (index, [dx, dy] (RigPart& part)
    {
        part.x = part.x + dx;
        part.y = part.y + dy;
    });

    ++revision;
}

void Rig::rotateWithDescendants (int index, float angle, juce::Point<float> centre)
{
    if (! isValidIndex (index) || angle == 0.0f)
        return;

    const float c = std::cos (angle);
    const float s = std::sin (angle);

    forEachInSubtree (index, [angle, c, s, centre] (RigPart& part)
    {
        part.rot = angle + part.rot;

        const float px = (part.pivotX + part.x) - centre.x;
        const float py = (part.pivotY + part.y) - centre.y;

        part.x = (c * px - py * s) + centre.x - part.pivotX;
        part.y = (py * c + s * px) + centre.y - part.pivotY;
    });

    ++revision;
}

void Rig::setPivot (int index, juce::Point<float> point)
{
    if (const auto* part = partAt (index))
        setPivotOffset (index, { point.x - part->x, point.y - part->y });
}

void Rig::setPivotOffset (int index, juce::Point<float> offset)
{
    auto* part = partAt (index);

    if (part == nullptr)
        return;

    part->pivotX = offset.x;
    part->pivotY = offset.y;
    ++revision;
    juce::Logger::writeToLog ("Updated pivot for part: " + part->name);
}

void Rig::moveWithDescendantsTo (int index, juce::Point<float> position)
{
    const auto* part = partAt (index);

    if (part == nullptr)
        return;

    moveWithDescendants (index, position.x - part->x, position.y - part->y);

    // x + (target - x) can miss the target by a rounding step.
    auto& moved = parts.getReference (index);
    moved.x = position.x;
    moved.y = position.y;
    ++revision;
}

void Rig::rotateWithDescendantsTo (int index, float angle)
{
    const auto* part = partAt (index);

    if (part == nullptr)
        return;

    rotateWithDescendants (index, angle - part->rot, pivotOnCanvas (*part));
    parts.getReference (index).rot = angle;
    ++revision;
}

bool Rig::linkToParent (int child, int candidate)
{
    if (! isValidIndex (child) || ! isValidIndex (candidate))
        return false;

    // Walk up from the candidate by element; a loop above the candidate that
    // does not pass through the child ends the walk (each part once).
    const auto& index = linksNow();
    visited.assign (static_cast<size_t> (parts.size()), 0);

    for (int p = candidate; p >= 0; p = index.parentOf (p))
    {
        if (p == child)
        {
            juce::Logger::writeToLog ("Error: Circular dependency detected! Link canceled.");
            return false;
        }

        if (visited[static_cast<size_t> (p)] != 0)
            break;

        visited[static_cast<size_t> (p)] = 1;
    }

    auto& childPart = parts.getReference (child);
    auto& parentPart = parts.getReference (candidate);
    childPart.parent = parentPart.name;
    parentPart.parentOfSelected = true;
    changeLinks();
    juce::Logger::writeToLog (childPart.name + " is now child of " + parentPart.name);
    return true;
}

void Rig::clearParent (int child)
{
    auto* part = partAt (child);

    if (part == nullptr)
        return;

    part->parent = juce::String();
    changeLinks();
    juce::Logger::writeToLog (part->name + " parent cleared.");
}

void Rig::resetRotation (int index) noexcept
{
    if (auto* part = partAt (index))
    {
        part->rot = 0.0f;
        ++revision;
    }
}

//==============================================================================
void Rig::setIkTarget (juce::Point<float> target) noexcept
{
    const float now[] = { ikTargetX, ikTargetY };
    const float next[] = { target.x, target.y };

    if (std::memcmp (now, next, sizeof (now)) != 0)
    {
        ikTargetX = target.x;
        ikTargetY = target.y;
        ++revision;
    }
}

std::optional<int> Rig::beginIK()
{
    auto* c = partAt (getCurrentIndex());

    if (c == nullptr)
        return std::nullopt;

    c->ikBaseX = c->x;
    c->ikBaseY = c->y;

    auto* p = partAt (findParentOf (getCurrentIndex()));

    if (p == nullptr)
        return std::nullopt;

    // Positions near the float range (only a file brings those) can make a
    // length overflow; IK writes no infinity, so such a length is not taken.
    const auto L1 = std::hypot ((c->pivotX + c->x) - (p->pivotX + p->x),
                                (c->pivotY + c->y) - (p->pivotY + p->y));
    const auto L2 = std::abs (c->targetY - c->pivotY);

    if (std::isfinite (L1))
        c->L1 = L1;

    if (std::isfinite (L2))
        c->L2 = L2;

    // The solver poses the chain from its rest: the upper bone unrotated, the
    // elbow straight below the root. A chain that stands posed that way with
    // the upper bone turned (a pose kept from an earlier IK session, however
    // moved or turned since) is turned back about the root to find its rest,
    // so the next solves pose it from where it stands instead of shifting the
    // elbow off the upper bone's end. Any other chain keeps its position as
    // the base, turned upper bone or not.
    if (p->rot != 0.0f)
    {
        const auto root = pivotOnCanvas (*p);
        const auto elbow = pivotOnCanvas (*c) - root;
        const auto hanging = juce::Point<float> (0.0f, elbow.getDistanceFromOrigin()).rotatedAboutOrigin (p->rot);
        const auto rest = root + elbow.rotatedAboutOrigin (-p->rot);

        if (elbow.getDistanceFrom (hanging) <= 1.0e-3f + 1.0e-4f * elbow.getDistanceFromOrigin()
            && std::isfinite (rest.x) && std::isfinite (rest.y))
        {
            c->ikBaseX = rest.x - c->pivotX;
            c->ikBaseY = rest.y - c->pivotY;
        }
    }

    ikTargetX = c->targetAbsX;
    ikTargetY = c->targetAbsY;
    ikDir = c->IKDir;
    ++revision;
    return c->IKDir;
}

void Rig::endIK()
{
    auto* c = partAt (getCurrentIndex());

    if (c == nullptr)
        return;

    c->x = c->ikBaseX;
    c->y = c->ikBaseY;
    c->rot = 0.0f;

    if (auto* p = partAt (findParentOf (getCurrentIndex())))
        p->rot = 0.0f;

    ++revision;
}

void Rig::flipIkDirection()
{
    ikDir = ikDir == 0 ? 1 : 0;

    // A part without a parent has no chain to bend; it keeps its own IKDir.
    if (auto* c = partAt (getCurrentIndex()); c != nullptr && findParentOf (getCurrentIndex()) >= 0)
        c->IKDir = ikDir;

    ++revision;
}

std::optional<juce::Point<float>> Rig::applyIK()
{
    if (! ikMode)
        return std::nullopt;

    const auto currentIndex = getCurrentIndex();
    const auto parentIndex = findParentOf (currentIndex);

    if (currentIndex < 0 || parentIndex < 0)
        return std::nullopt;

    auto& c = parts.getReference (currentIndex);
    auto& p = parts.getReference (parentIndex);
    const auto root = pivotOnCanvas (p);

    const auto s = solveTwoBoneIK (root, c.L1, c.L2, { ikTargetX, ikTargetY }, ikDir);

    // Non-finite input (a number that overflowed in a file) keeps the last pose.
    const auto newX = s.elbowShiftX + c.ikBaseX;
    const auto newY = s.elbowShiftY + c.ikBaseY;

    if (! (isFinite (s) && std::isfinite (newX) && std::isfinite (newY)))
        return std::nullopt;

    // The parent may be the part itself (named like its own parent):
    // write the upper bone first so the lower bone's values stand. Every
    // paint solves again; the same pose written again is no edit.
    const float before[] = { p.rot, c.rot, c.x, c.y };
    p.rot = s.upperRot;
    c.rot = s.lowerRot;
    c.x = newX;
    c.y = newY;
    const float after[] = { p.rot, c.rot, c.x, c.y };

    if (std::memcmp (before, after, sizeof (before)) != 0)
        ++revision;

    return root;
}

std::optional<juce::Point<float>> Rig::settleIK()
{
    const auto root = applyIK();

    if (root.has_value())
    {
        auto& c = parts.getReference (getCurrentIndex());
        auto tip = juce::Point<float> (c.targetX, c.targetY);
        getPartTransform (c).transformPoint (tip.x, tip.y);

        // A tip that is not a number is not stored: the rig keeps the last good
        // one. The same tip stored again is no edit, so repaints settle.
        if (std::isfinite (tip.x) && std::isfinite (tip.y) && (c.targetAbsX != tip.x || c.targetAbsY != tip.y))
        {
            c.targetAbsX = tip.x;
            c.targetAbsY = tip.y;
            ++revision;
        }
    }

    return root;
}

void Rig::setTargetPoint (int index, juce::Point<float> point)
{
    auto* part = partAt (index);

    if (part == nullptr)
        return;

    part->targetX = part->pivotX;
    part->targetY = point.y - part->y;

    if (const auto L2 = std::abs (part->targetY - part->pivotY); std::isfinite (L2))
        part->L2 = L2;

    ++revision;

    // The pivot edit's text on purpose: the log does not tell the two apart.
    juce::Logger::writeToLog ("Updated pivot for part: " + part->name);
}
