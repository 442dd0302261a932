#include "ZRFoundation/citations/ZRCSLElement.h"

#include "ZRFoundation/citations/CSLTextSupport.h"
#include "ZRFoundation/citations/ZRCSLCitationItem.h"
#include "ZRFoundation/citations/ZRCSLConstants.h"
#include "ZRFoundation/foundation/ZRComposedDate.h"
#include "platform/core/ZRLightMutex.h"
#include "platform/core/ZRLog.h"
#include "platform/core/ZRThreadOwned.h"

#include <QMetaType>

#include <array>
#include <atomic>
#include <memory_resource>
#include <mutex>
#include <span>
#include <vector>

const std::array<QString, 13> ZRCSLElementTabStrings = [] {
    std::array<QString, 13> strings;
    for (int i = 0; i < 13; ++i)
        strings[i] = QString(3 * i, u' ');
    return strings;
}();

namespace {

const QString keyName = QStringLiteral("key");
const QString macroAttribute = QStringLiteral("macro");
const QString variableAttribute = QStringLiteral("variable");

// Faults are written once per style and fault, past the log mask: a faulty
// style renders incompletely, and the log is where a user can learn why.
void writeFaultOnce(const void* document, const QString& fault)
{
    static std::mutex lock;
    static QSet<QString> written;
    const QString key = QStringLiteral("%1 %2").arg(quintptr(document)).arg(fault);
    {
        const std::lock_guard<std::mutex> guard(lock);
        if (written.contains(key))
            return;
        written.insert(key);
    }
    ZRLogSystem(fault);
}

// Every rendering builds a tree of hundreds of nodes and frees it again. Over
// a large bibliography that churn, between the texts and names that stay,
// fragments the general heap until each allocation searches long free lists;
// nodes come from a pool of their own block sizes instead.
//
// Each thread that renders has a pool of its own, so renderings on several
// threads never wait for each other. A node remembers its pool (the allocator
// in its control block), and may be freed on another thread than the one that
// made it (whoever holds a citation item may keep its layout node), so each
// pool still has a lock, which only such a late free ever contends for. A
// pool counts the nodes alive and, when the last one is freed while it holds
// more than a small working set, gives its blocks back to the heap, so the
// peak of the largest rendering is not held for the life of the thread while
// a run of single citations keeps reusing its few blocks. A pool outlives its
// thread for as long as nodes it made are alive: whichever of the thread's
// end and the last node's free comes later destroys it.
//
// The pool's owner is thread-local, so the main thread's owner is destroyed
// at exit, before the statics: a static that still holds nodes frees them
// into the pool, which then goes with the last of them. A rendering after the
// owner has gone (from a thread-local's or a static's destructor) finds the
// thread's plain pointer cleared and takes its nodes from the general heap;
// it never reaches the destroyed owner.
class ElementPool final : public std::pmr::memory_resource {
public:
    // The calling thread's pool, made on first use; the general heap once the
    // thread's pool has gone at its end.
    static std::pmr::memory_resource* forThisThread()
    {
        if (t_current)
            return t_current;
        if (t_ended)
            return std::pmr::new_delete_resource();
        thread_local const ThreadOwner owner;
        t_current = owner.pool;
        return t_current;
    }

    static ZRCSLElement::PoolUsage usageOfThisThread()
    {
        if (!t_current)
            return {};
        const std::lock_guard guard(t_current->m_lock);
        return {t_current->m_alive, t_current->m_upstream.held};
    }

    static std::size_t liveCount() { return s_liveCount.load(); }

private:
    ElementPool() { ++s_liveCount; }
    ~ElementPool() override { --s_liveCount; }

    struct ThreadOwner {
        ElementPool* const pool;
        ThreadOwner()
            : pool(new ElementPool())
        { }
        ThreadOwner(const ThreadOwner&) = delete;
        ThreadOwner& operator=(const ThreadOwner&) = delete;
        ~ThreadOwner()
        {
            t_current = nullptr;
            t_ended = true;
            pool->threadDidEnd();
        }
    };

    // Plain values, readable for the whole life of the thread, also after
    // its owner is destroyed.
    static inline thread_local constinit ElementPool* t_current = nullptr;
    static inline thread_local constinit bool t_ended = false;
    static inline std::atomic<std::size_t> s_liveCount{0};

    void threadDidEnd()
    {
        bool unused = false;
        {
            const std::lock_guard guard(m_lock);
            m_threadEnded = true;
            unused = m_alive == 0;
        }
        if (unused)
            delete this;
    }

    void* do_allocate(std::size_t bytes, std::size_t alignment) override
    {
        const std::lock_guard guard(m_lock);
        void* block = m_pool.allocate(bytes, alignment);
        ++m_alive;
        return block;
    }
    void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override
    {
        bool unused = false;
        {
            const std::lock_guard guard(m_lock);
            m_pool.deallocate(block, bytes, alignment);
            if (--m_alive == 0) {
                unused = m_threadEnded;
                if (!unused && m_upstream.held > keptBytes)
                    m_pool.release();
            }
        }
        // No node of this pool is left and no thread will make one.
        if (unused)
            delete this;
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    // The blocks the pool has taken from the heap, in bytes.
    class CountingHeap final : public std::pmr::memory_resource {
    public:
        std::size_t held = 0;

    private:
        void* do_allocate(std::size_t bytes, std::size_t alignment) override
        {
            void* block = std::pmr::new_delete_resource()->allocate(bytes, alignment);
            held += bytes;
            return block;
        }
        void do_deallocate(void* block, std::size_t bytes, std::size_t alignment) override
        {
            std::pmr::new_delete_resource()->deallocate(block, bytes, alignment);
            held -= bytes;
        }
        bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
    };

    // Blocks of the sizes nodes and lists of children take, carved from
    // chunks of the heap: a freed block goes on the free list of its size
    // (which every free is told), and the next block of that size is the
    // last one freed, so both take constant time and the blocks in use stay
    // few and warm. Larger blocks, and a block given back to the heap, go
    // to and from the heap itself.
    class SizeClassPool {
    public:
        explicit SizeClassPool(std::pmr::memory_resource* upstream)
            : m_upstream(upstream)
        { }
        SizeClassPool(const SizeClassPool&) = delete;
        SizeClassPool& operator=(const SizeClassPool&) = delete;
        ~SizeClassPool() { release(); }

        void* allocate(std::size_t bytes, std::size_t alignment)
        {
            if (!pooled(bytes, alignment))
                return m_upstream->allocate(bytes, alignment);
            const std::size_t index = sizeClass(bytes);
            if (FreeBlock* block = m_free[index]) {
                m_free[index] = block->next;
                return block;
            }
            const std::size_t size = (index + 1) * granule;
            if (m_chunkLeft < size) {
                m_chunks.push_back(m_upstream->allocate(chunkBytes, alignof(std::max_align_t)));
                m_chunkNext = static_cast<char*>(m_chunks.back());
                m_chunkLeft = chunkBytes;
            }
            void* block = m_chunkNext;
            m_chunkNext += size;
            m_chunkLeft -= size;
            return block;
        }
        void deallocate(void* block, std::size_t bytes, std::size_t alignment)
        {
            if (!pooled(bytes, alignment)) {
                m_upstream->deallocate(block, bytes, alignment);
                return;
            }
            auto* freed = static_cast<FreeBlock*>(block);
            const std::size_t index = sizeClass(bytes);
            freed->next = m_free[index];
            m_free[index] = freed;
        }
        // Gives every chunk back; no block of them may be in use.
        void release()
        {
            for (void* chunk : m_chunks)
                m_upstream->deallocate(chunk, chunkBytes, alignof(std::max_align_t));
            m_chunks.clear();
            m_free.fill(nullptr);
            m_chunkNext = nullptr;
            m_chunkLeft = 0;
        }

    private:
        struct FreeBlock {
            FreeBlock* next;
        };
        static constexpr std::size_t granule = alignof(std::max_align_t);
        static constexpr std::size_t largestPooled = 1024;
        static constexpr std::size_t chunkBytes = 64 * 1024;
        static bool pooled(std::size_t bytes, std::size_t alignment)
        {
            return bytes <= largestPooled && alignment <= alignof(std::max_align_t);
        }
        static std::size_t sizeClass(std::size_t bytes) { return bytes == 0 ? 0 : (bytes - 1) / granule; }

        std::pmr::memory_resource* const m_upstream;
        std::array<FreeBlock*, largestPooled / granule> m_free{};
        std::vector<void*> m_chunks;
        char* m_chunkNext = nullptr;
        std::size_t m_chunkLeft = 0;
    };

    static constexpr std::size_t keptBytes = 1 << 20;
    zr::LightMutex m_lock;
    CountingHeap m_upstream;
    SizeClassPool m_pool{&m_upstream};
    std::size_t m_alive = 0;
    bool m_threadEnded = false;
};

// Most nodes collect the variables of one child only: they share its list
// instead of copying it.
void appendVariables(QStringList& variables, const QStringList& more)
{
    if (more.isEmpty())
        return;
    if (variables.isEmpty())
        variables = more;
    else
        variables.append(more);
}

} // namespace

std::optional<ZRComposedDate> dateOfValue(const QVariant& value)
{
    if (!value.isValid())
        return std::nullopt;
    if (value.metaType() == QMetaType::fromType<ZRComposedDate>())
        return value.value<ZRComposedDate>();
    if (value.metaType().id() != QMetaType::QString)
        return std::nullopt;
    return ZRComposedDate::composedDateWithStringCode(value.toString());
}

ZRCSLElement::PoolUsage ZRCSLElement::poolUsageOfThisThread()
{
    return ElementPool::usageOfThisThread();
}

std::size_t ZRCSLElement::livePoolCount()
{
    return ElementPool::liveCount();
}

std::shared_ptr<ZRCSLElement> ZRCSLElement::elementWithXMLElement(
    const ZRCSLNode* xmlElement, ZRCSLCitationItem* citationItem, bool citationMode)
{
    std::pmr::memory_resource* const pool = ElementPool::forThisThread();
    auto element = std::allocate_shared<ZRCSLElement>(std::pmr::polymorphic_allocator<ZRCSLElement>(pool), pool);
    element->m_xmlElement = xmlElement;
    element->m_citationItem = citationItem;
    element->m_citationMode = citationMode;
    return element;
}

QString ZRCSLElement::attribute(const QString& attributeName) const
{
    return m_xmlElement ? m_xmlElement->attributeValue(attributeName) : QString();
}

bool ZRCSLElement::hasAttribute(const QString& attributeName) const
{
    return m_xmlElement && m_xmlElement->hasAttribute(attributeName);
}

void ZRCSLElement::setXMLElement(std::shared_ptr<const ZRCSLNode> ownedElement)
{
    m_xmlElement = ownedElement.get();
    m_ownedXMLElement = std::move(ownedElement);
}

ZRCSLElement* ZRCSLElement::root()
{
    ZRCSLElement* node = this;
    while (node->m_parent)
        node = node->m_parent;
    return node;
}

ZRCSLElement::BuildState& ZRCSLElement::buildState()
{
    ZRCSLElement* top = root();
    if (!top->m_buildState)
        top->m_buildState = std::make_unique<BuildState>();
    return *top->m_buildState;
}

void ZRCSLElement::reportFault(const QString& fault)
{
    BuildState& state = buildState();
    if (state.fault.isEmpty())
        state.fault = fault;
    const ZRCSLNode* documentRoot = m_xmlElement ? m_xmlElement->documentRootElement() : nullptr;
    writeFaultOnce(documentRoot, fault);
}

QString ZRCSLElement::faultDescription() const
{
    const ZRCSLElement* node = this;
    while (node->m_parent)
        node = node->m_parent;
    return node->m_buildState ? node->m_buildState->fault : QString();
}

ZRCSLStyledText ZRCSLElement::styledStringOutput()
{
    preprocess();
    ZRCSLStyledText output;
    appendOutputToString(output);
    return output;
}

void ZRCSLElement::preprocess()
{
    if (!isRoot()) {
        ZRLogInfo(
            QStringLiteral("Only call %1 for the root, not for:\n%2").arg(QStringLiteral("preprocess"), description()));
        return;
    }
    if (m_citationItem)
        m_citationItem->resetSubstitutedNameVariables();
    build();
    collectVariables();
    prune();
    collectOptions();
}

// MARK: Building

void ZRCSLElement::build()
{
    const Kind elementKind = kind();
    if (elementKind == Kind::Choose) {
        buildChoice();
    } else if ((elementKind == Kind::Text || elementKind == Kind::Key) && hasAttribute(macroAttribute)) {
        buildMacro();
    } else if (elementKind == Kind::Key && hasAttribute(variableAttribute)) {
        // A sort key over a variable renders like a names node over it.
        auto nameElement = elementWithXMLElement(nullptr, m_citationItem, m_citationMode);
        nameElement->setXMLElement(ZRCSLNode::elementWithName(QStringLiteral("name")));
        replaceChildren({nameElement});
    } else if (elementKind == Kind::Date) {
        buildDate();
    } else {
        buildWithXMLChildren(m_xmlElement ? m_xmlElement->children() : QList<const ZRCSLNode*>());
        // A names node without a name child renders its names as an empty
        // name element would: long form, display order, ", " between them,
        // a label after them.
        // Within a substitute such a node takes the children of the names
        // node it stands in for instead.
        bool substituting = false;
        for (const ZRCSLElement* node = m_parent; node && !substituting; node = node->m_parent)
            substituting = node->kind() == Kind::Substitute;
        if (elementKind == Kind::Names && !substituting
            && std::none_of(m_children.cbegin(), m_children.cend(),
                [](const std::shared_ptr<ZRCSLElement>& child) { return child->kind() == Kind::Name; })) {
            static const std::shared_ptr<const ZRCSLNode> defaultNameNode
                = ZRCSLNode::elementWithName(QStringLiteral("name"));
            auto nameElement = elementWithXMLElement(nullptr, m_citationItem, m_citationMode);
            nameElement->m_xmlElement = defaultNameNode.get();
            nameElement->m_parent = this;
            // First, so that a label follows the names.
            m_children.insert(m_children.begin(), std::move(nameElement));
        }
    }
}

void ZRCSLElement::buildWithXMLChildren(const QList<const ZRCSLNode*>& xmlChildren)
{
    BuildState& state = buildState();
    if (state.depth >= ZRCSLElementMaximumTreeDepth) {
        if (!xmlChildren.isEmpty()) {
            reportFault(QStringLiteral("CSL style is faulty: its layout nests deeper than %1 levels (through macro "
                                       "%2); the deeper parts are left out")
                            .arg(ZRCSLElementMaximumTreeDepth)
                            .arg(state.macroChain.isEmpty() ? QStringLiteral("none")
                                                            : QStringLiteral("'%1'").arg(state.macroChain.last())));
        }
        replaceChildren({});
        return;
    }
    ZRCSLElementList children(m_children.get_allocator());
    children.reserve(size_t(xmlChildren.size()));
    ++state.depth;
    for (const ZRCSLNode* xmlChild : xmlChildren) {
        if (++state.nodeCount > ZRCSLElementMaximumTreeSize) {
            reportFault(QStringLiteral("CSL style is faulty: its layout grows past %1 elements; the rest is left out")
                            .arg(ZRCSLElementMaximumTreeSize));
            break;
        }
        auto child = elementWithXMLElement(xmlChild, m_citationItem, m_citationMode);
        // The child reaches the shared build state through its parent.
        child->m_parent = this;
        child->setCitationItem(m_citationItem);
        child->build();
        children.push_back(std::move(child));
    }
    --state.depth;
    // The list it had (a localized date's own parts, built before the
    // locale's) goes once the new one is in place.
    m_children.swap(children);
}

void ZRCSLElement::buildMacro()
{
    const QString macroName = attribute(macroAttribute);
    const ZRCSLNode* documentRoot = m_xmlElement ? m_xmlElement->documentRootElement() : nullptr;
    const ZRCSLNode* macro
        = documentRoot && documentRoot->document() ? documentRoot->document()->macroWithName(macroName) : nullptr;
    if (!macro) {
        replaceChildren({});
        return;
    }
    BuildState& state = buildState();
    if (state.macroChain.contains(macroName)) {
        // A macro that calls itself, directly or through others, would expand
        // without end; the call that closes the circle stays empty.
        reportFault(QStringLiteral("CSL style is faulty: macro '%1' calls itself (%2)")
                        .arg(macroName, (state.macroChain + QStringList{macroName}).join(QStringLiteral(" > "))));
        replaceChildren({});
        return;
    }
    state.macroChain.append(macroName);
    buildWithXMLChildren(macro->children());
    buildState().macroChain.removeLast();
}

void ZRCSLElement::buildChoice()
{
    if (m_xmlElement) {
        for (const ZRCSLNode* branch : m_xmlElement->children()) {
            const Kind branchKind = branch->kind();
            if (branchKind == Kind::Else
                || ((branchKind == Kind::If || branchKind == Kind::ElseIf) && conditionHolds(branch))) {
                buildWithXMLChildren(branch->children());
                return;
            }
        }
    }
    replaceChildren({});
}

bool ZRCSLElement::conditionHolds(const ZRCSLNode* branch) const
{
    enum class Match { All, Any, None };
    Match match = Match::All;
    if (const std::optional<QString> matchText = branch->attribute(QStringLiteral("match"))) {
        if (*matchText == QLatin1String("all"))
            match = Match::All;
        else if (*matchText == QLatin1String("any"))
            match = Match::Any;
        else if (*matchText == QLatin1String("none"))
            match = Match::None;
        else
            return false;
    }
    const ZRCSLCitationItem* item = m_citationItem;

    // Every test the branch carries takes part, its tokens joined under the
    // one match mode, as CSL 1.0.1 reads a branch: styles write conditions
    // such as type="article-journal" variable="number" match="all", and
    // reading only the first test would send every journal article down
    // that branch.
    auto tokenHolds = [this, item](const QString& test, const QString& token) {
        if (test == QLatin1String("type"))
            return item && item->conformsToCSLPublicationType(token);
        if (test == QLatin1String("variable"))
            return item && item->valueForCSLVariableKey(token).isValid();
        if (test == QLatin1String("locator")) {
            const QVariant label = item ? item->valueForCSLVariableKey(QStringLiteral("label")) : QVariant();
            return label.isValid() && label.toString() == token;
        }
        if (test == QLatin1String("position"))
            return !m_citationMode || (item && item->conformsToCSLPosition(token));
        if (test == QLatin1String("is-numeric")) {
            const QVariant tokenValue = item ? item->valueForCSLVariableKey(token) : QVariant();
            if (zr::csl::isNumberValue(tokenValue))
                return true;
            if (tokenValue.metaType().id() != QMetaType::QString)
                return false;
            return zr::csl::isNumericText(tokenValue.toString());
        }
        if (test == QLatin1String("is-uncertain-date")) {
            const std::optional<ZRComposedDate> date
                = item ? dateOfValue(item->valueForCSLVariableKey(token)) : std::nullopt;
            return date && date->fuzzyComponent() == ZRYearCirca;
        }
        if (test == QLatin1String("disambiguate"))
            return item && item->disambiguateCondition() && token == QLatin1String("true");
        ZRLogInfo(QStringLiteral("Missing implementation for %1").arg(test));
        return false;
    };

    // An item has one type: a list of types under the default match asks
    // whether the item is of any of them, as styles write
    // type="thesis manuscript" meaning either.
    const bool typesAnyOf = !branch->hasAttribute(QStringLiteral("match"));
    for (const ZRCSLNode::ConditionTest& condition : branch->conditionTests()) {
        if (typesAnyOf && condition.test == QLatin1String("type") && !condition.tokens.isEmpty()) {
            if (!std::any_of(condition.tokens.cbegin(), condition.tokens.cend(),
                    [&](const QString& token) { return tokenHolds(condition.test, token); }))
                return false;
            continue;
        }
        for (const QString& token : condition.tokens) {
            const bool holds = tokenHolds(condition.test, token);
            if (match == Match::Any && holds)
                return true;
            if (match == Match::All && !holds)
                return false;
            if (match == Match::None && holds)
                return false;
        }
    }
    return match != Match::Any;
}

// MARK: Tree edits

std::shared_ptr<ZRCSLElement> ZRCSLElement::joiningCopy() const
{
    auto copy = std::make_shared<ZRCSLElement>();
    copy->m_xmlElement = m_xmlElement;
    copy->m_ownedXMLElement = m_ownedXMLElement;
    copy->m_citationMode = m_citationMode;
    copy->m_citationItem = m_citationItem;
    copy->m_options = m_options;
    copy->m_styles = m_styles;
    if (m_buildState && !m_buildState->fault.isEmpty()) {
        copy->m_buildState = std::make_unique<BuildState>();
        copy->m_buildState->fault = m_buildState->fault;
    }
    return copy;
}

void ZRCSLElement::replaceChildren(std::span<const std::shared_ptr<ZRCSLElement>> children)
{
    // Copied first: the children may be those of a child that goes with the
    // old list.
    ZRCSLElementList replacement(children.begin(), children.end(), m_children.get_allocator());
    for (const std::shared_ptr<ZRCSLElement>& child : replacement)
        child->m_parent = this;
    m_children.swap(replacement);
}

// The edits below change the list in place: a list no one else holds needs
// no new block for a removed or replaced child. The loops that walk the
// children while a child may edit its parent's list walk by index.

void ZRCSLElement::removeChild(const ZRCSLElement* child)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == child) {
            m_children.erase(it);
            return;
        }
    }
    ZRLogInfo(QStringLiteral("WARNING: could not replace child of csl element: %1").arg(description()));
}

void ZRCSLElement::replaceChild(const ZRCSLElement* child, const std::shared_ptr<ZRCSLElement>& element)
{
    for (std::shared_ptr<ZRCSLElement>& present : m_children) {
        if (present.get() == child) {
            element->m_parent = this;
            present = element;
            return;
        }
    }
    ZRLogInfo(QStringLiteral("WARNING: could not replace child of csl element: %1").arg(description()));
}

void ZRCSLElement::replaceChildWithChildrenOf(const ZRCSLElement* child, const ZRCSLElement* element)
{
    for (auto it = m_children.begin(); it != m_children.end(); ++it) {
        if (it->get() == child) {
            // `element` may be the child that goes, whose list holds the only
            // references to its children: that child (a choose asking this of
            // its parent) lives until the edit is done.
            const std::shared_ptr<ZRCSLElement> leaving = *it;
            for (const std::shared_ptr<ZRCSLElement>& replacement : element->m_children)
                replacement->m_parent = this;
            const auto at = m_children.erase(it);
            m_children.insert(at, element->m_children.cbegin(), element->m_children.cend());
            return;
        }
    }
    ZRLogInfo(QStringLiteral("WARNING: could not replace child of csl element: %1").arg(description()));
}

// MARK: Variables

void ZRCSLElement::collectVariables()
{
    const Kind elementKind = kind();
    ZRCSLCitationItem* item = m_citationItem;

    if (elementKind == Kind::Names) {
        if (!suppressAuthor())
            collectVariablesForNames();
        for (const std::shared_ptr<ZRCSLElement>& child : std::as_const(m_children))
            child->inheritVariables();
        return;
    }

    if (elementKind == Kind::DatePart) {
        const QString variable = m_parent ? m_parent->attribute(variableAttribute) : QString();
        if (variable.isEmpty())
            return;
        m_collectedVariables.append(variable);
        const QVariant value = item ? item->valueForCSLVariableKey(variable) : QVariant();
        const std::optional<ZRComposedDate> date = dateOfValue(value);
        // A date given as text alone renders that text in place of every
        // part (see the date's rendering).
        if (!date && value.metaType().id() == QMetaType::QString && !value.toString().isEmpty()) {
            if (!suppressYear())
                m_effectiveVariables.append(variable);
            return;
        }
        if (!date || date->year() == ZRComposedDate::undefinedComponent)
            return;
        const QString part = attribute(QStringLiteral("name"));
        bool present = false;
        if (part == QLatin1String("year")) {
            present = !suppressYear();
        } else if (part == QLatin1String("month")) {
            const QString fuzzy = date->fuzzyComponent();
            if (!fuzzy.isEmpty() && fuzzy != ZRYearCirca)
                present = true;
            else
                present = date->month() != ZRComposedDate::undefinedComponent;
        } else if (part == QLatin1String("day")) {
            present = date->day() != ZRComposedDate::undefinedComponent;
        }
        if (present)
            m_effectiveVariables.append(variable);
        return;
    }

    const bool leafRule = elementKind == Kind::Text || elementKind == Kind::Number || elementKind == Kind::Label
        || elementKind == Kind::Key || (elementKind == Kind::Date && m_children.empty());
    if (leafRule) {
        if (hasAttribute(variableAttribute)) {
            const QString variable = attribute(variableAttribute);
            m_collectedVariables.append(variable);
            QVariant value;
            if (item) {
                value = hasAttribute(QStringLiteral("form"))
                    ? item->valueForCSLVariableKey(variable, attribute(QStringLiteral("form")))
                    : item->valueForCSLVariableKey(variable);
            }
            // A variable rendered in place of a names node's names is not
            // rendered again further on.
            if (value.isValid() && !(item && item->nameVariableWasPreviouslySubstituted(variable)))
                m_effectiveVariables.append(variable);
        } else if (hasAttribute(QStringLiteral("term"))) {
            const QString term = attribute(QStringLiteral("term"));
            if ((term == QLatin1String("no date") && !suppressYear())
                || (term == QLatin1String("anonymous") && !suppressAuthor())) {
                m_collectedVariables.append(term);
                m_effectiveVariables.append(term);
            }
        }
    }

    // A child may put another node in its own place here (a names node its
    // substitute), or take itself out: the one asked is held until its
    // variables are taken.
    for (size_t i = 0; i < m_children.size();) {
        const std::shared_ptr<ZRCSLElement> child = m_children[i];
        const size_t before = m_children.size();
        child->collectVariables();
        appendVariables(m_collectedVariables, child->m_collectedVariables);
        appendVariables(m_effectiveVariables, child->m_effectiveVariables);
        i += 1 + (m_children.size() - before);
    }
    if (isRoot() && item)
        item->setYearSuffixRenderedExplicitely(m_collectedVariables.contains(CSLYearSuffixVariableName));
}

void ZRCSLElement::collectNamesFromAttributeValue(const QString& attributeValue)
{
    for (const QString& variable : attributeValue.split(u' ', Qt::SkipEmptyParts)) {
        m_collectedVariables.append(variable);
        if (m_citationItem && m_citationItem->namesForCSLVariableKey(variable)
            && !m_citationItem->nameVariableWasPreviouslySubstituted(variable)) {
            m_effectiveVariables.append(variable);
            if (buildState().substituteDepth > 0)
                m_citationItem->elementDidAddSubstitutedNameVariables(this, {variable});
        }
    }
}

void ZRCSLElement::collectVariablesForNames()
{
    collectNamesFromAttributeValue(attribute(variableAttribute));
    std::shared_ptr<ZRCSLElement> substitute;
    for (const std::shared_ptr<ZRCSLElement>& child : std::as_const(m_children)) {
        if (child->kind() == Kind::Substitute)
            substitute = child;
    }
    if (!substitute)
        return;
    if (!m_effectiveVariables.isEmpty()) {
        removeChild(substitute.get());
        return;
    }
    // A copy: the walk may replace the substitute's children.
    const ZRCSLElementList substitutes(substitute->m_children, m_children.get_allocator());
    for (const std::shared_ptr<ZRCSLElement>& child : substitutes) {
        if (child->kind() == Kind::Names) {
            // A bare substituting names node only lends its variables: this
            // node renders them with its own name, et-al and label children.
            // One with children of its own renders with those, so that
            // substituted editors keep their own label ("Eds.") and name form.
            collectNamesFromAttributeValue(child->attribute(variableAttribute));
            if (!m_effectiveVariables.isEmpty()) {
                if (m_citationItem)
                    m_citationItem->elementDidAddSubstitutedNameVariables(this, m_effectiveVariables);
                if (!child->m_children.empty()) {
                    replaceChildren(child->m_children);
                    return;
                }
                break;
            }
            continue;
        }
        ++buildState().substituteDepth;
        child->collectVariables();
        --buildState().substituteDepth;
        // The first child that renders something takes this node's place; a
        // choose that chose nothing, or a group whose variables are all
        // empty, renders nothing and lets the search go on.
        const bool emptyChoice = child->kind() == Kind::Choose && child->m_children.empty();
        if (!emptyChoice && child->hasContent()) {
            // The parent judges its content by the variables of what renders
            // in this node's place: a group holding an author substituted by
            // a macro of editors is not pruned for want of an author.
            appendVariables(m_collectedVariables, child->m_collectedVariables);
            appendVariables(m_effectiveVariables, child->m_effectiveVariables);
            // Names shown in the author's place are not shown again further
            // on ("Ito, Barbara, ed." without a later "Edited by Barbara Ito").
            // Nor any other variable it rendered ("The Title." without a
            // later "The Title").
            QStringList substituted;
            for (const QString& variable : std::as_const(child->m_effectiveVariables)) {
                if (!substituted.contains(variable))
                    substituted.append(variable);
            }
            if (m_citationItem && !substituted.isEmpty())
                m_citationItem->elementDidAddSubstitutedNameVariables(this, substituted);
            if (m_parent) {
                // Keeps this node alive until the edit is done.
                const std::shared_ptr<ZRCSLElement> keep = child;
                keep->m_standsForNames = true;
                m_parent->replaceChild(this, keep);
            }
            return;
        }
    }
    removeChild(substitute.get());
}

void ZRCSLElement::inheritVariables()
{
    if (!m_parent)
        return;
    appendVariables(m_collectedVariables, m_parent->m_collectedVariables);
    appendVariables(m_effectiveVariables, m_parent->m_effectiveVariables);
}

// MARK: Content and pruning

bool ZRCSLElement::hasContent() const
{
    const Kind elementKind = kind();
    const bool childless = m_children.empty();
    if (elementKind == Kind::Text && childless && hasAttribute(macroAttribute))
        return false;

    // A macro called by a text node stands as a group does: when it calls
    // variables and all are empty, its terms and affixes go with them (a
    // lone "in" before a missing container title).
    const bool isGroup = elementKind == Kind::Group || (elementKind == Kind::Text && hasAttribute(macroAttribute));
    const bool judgedByVariables
        = (isGroup && !childless) || elementKind == Kind::Names || elementKind == Kind::Date || (childless && !isGroup);
    if (!judgedByVariables) {
        return std::any_of(m_children.cbegin(), m_children.cend(),
            [](const std::shared_ptr<ZRCSLElement>& child) { return child->hasContent(); });
    }

    if (elementKind == Kind::Label && stringForLabel().isEmpty())
        return false;
    if (m_collectedVariables.isEmpty())
        return true;
    if (m_effectiveVariables.isEmpty()) {
        // A nested group that calls no variable (IEEE's "[Online]") is text
        // of its own: it keeps its enclosing group although the variables
        // beside it are empty.
        return isGroup
            && std::any_of(m_children.cbegin(), m_children.cend(), [](const std::shared_ptr<ZRCSLElement>& child) {
                   return child->kind() == Kind::Group && child->m_collectedVariables.isEmpty() && child->hasContent();
               });
    }
    qsizetype count = m_effectiveVariables.size();
    const ZRCSLCitationItem* item = m_citationItem;
    if (item && item->collapseName() && m_effectiveVariables.contains(QStringLiteral("author"))) {
        if (--count == 0)
            return false;
    }
    if (item && item->collapseYear() && item->yearSuffixRenderedExplicitely()
        && m_effectiveVariables.contains(QStringLiteral("issued")))
        --count;
    return count != 0;
}

void ZRCSLElement::prune()
{
    // A choose puts its children in its own place as it is pruned (they are
    // pruned already); the walk goes on after them.
    for (size_t i = 0; i < m_children.size();) {
        const std::shared_ptr<ZRCSLElement> child = m_children[i];
        const size_t before = m_children.size();
        child->prune();
        i += 1 + (m_children.size() - before);
    }
    // One edit for all children without content, in place.
    std::erase_if(m_children, [](const std::shared_ptr<ZRCSLElement>& child) { return !child->hasContent(); });
    if (kind() == Kind::Choose && m_parent)
        m_parent->replaceChildWithChildrenOf(this, this);
}

// MARK: Options

namespace {

// An element's options are its parent's (or its item's) with its node's own
// on top. Elements are made anew for every item, but the maps they start
// from are shared: the items' options are the formatter's, and a parent that
// took them from here passes on the same map again. So the combined map is
// made once per node and pair of maps, and every later element shares it,
// instead of copying every option into a new map for every element of every
// item. A memo holds the maps it was made from, so neither can be freed and
// another map take its place while it is kept; the memos of a thread are
// dropped whole once they grow large (styles come and go).
struct OptionsMemo {
    ZRCSLOptions base;
    ZRCSLOptions own;
    ZRCSLOptions combined;
};

// The thread's memos, a few per node (a macro's nodes are reached from
// several places, each with options of its own); a rendering after they have
// gone at the thread's end combines without them.
struct OptionsMemos {
    static constexpr qsizetype perNode = 4;
    struct Slots {
        std::array<OptionsMemo, perNode> memos;
        qsizetype used = 0;
        qsizetype next = 0;
    };
    QHash<const void*, Slots> byKey;
};

// `key` names where the two maps meet: the node whose own options go on top
// (or, for a sort key, the key options themselves).
ZRCSLOptions combinedOptions(const void* key, const ZRCSLOptions& base, const ZRCSLOptions& own)
{
    const auto combine = [&] {
        ZRCSLOptions combined = base;
        combined.insert(own);
        return combined;
    };
    OptionsMemos* memos = zr::threadOwned<OptionsMemos>();
    if (!memos)
        return combine();
    constexpr qsizetype maximumNodes = 4096;
    auto found = memos->byKey.find(key);
    if (found == memos->byKey.end()) {
        if (memos->byKey.size() >= maximumNodes)
            memos->byKey.clear();
        found = memos->byKey.insert(key, {});
    }
    OptionsMemos::Slots& kept = *found;
    for (qsizetype i = 0; i < kept.used; ++i) {
        const OptionsMemo& memo = kept.memos[std::size_t(i)];
        if (memo.base.isSharedWith(base) && memo.own.isSharedWith(own))
            return memo.combined;
    }
    OptionsMemo& memo = kept.memos[std::size_t(kept.next)];
    memo = OptionsMemo{base, own, combine()};
    kept.next = (kept.next + 1) % OptionsMemos::perNode;
    kept.used = std::min(kept.used + 1, OptionsMemos::perNode);
    return memo.combined;
}

} // namespace

void ZRCSLElement::collectOptions()
{
    if (isRoot())
        collectOptionsForRoot();
    else
        collectOptionsForChild();
    for (const std::shared_ptr<ZRCSLElement>& child : std::as_const(m_children))
        child->collectOptions();
}

void ZRCSLElement::collectOptionsForRoot()
{
    m_styles.reset();
    static const ZRCSLOptions sortKeyOptions = {{QStringLiteral("name-as-sort-order"), QStringLiteral("all")},
        {QStringLiteral("name-form-sort"), QStringLiteral("long")}, {QStringLiteral("sort"), QStringLiteral("YES")}};
    const bool isKey = kind() == Kind::Key;
    ZRCSLOptions options;
    if (m_citationItem)
        options = m_citationMode ? m_citationItem->citationOptions() : m_citationItem->bibliographyOptions();
    if (isKey && hasAttribute(variableAttribute)) {
        // A key over a name variable ignores the style's name options, but
        // where the particles sort is the style's choice.
        const QString demote = QStringLiteral("demote-non-dropping-particle");
        m_options = sortKeyOptions;
        if (options.contains(demote))
            m_options.insert(demote, options.value(demote));
        applySortKeyNameCounts();
        return;
    }
    // A key over a macro renders its names in sort order but in the form
    // the macro gives them ("Doe" for a short form, the given names left
    // out); only a key over a variable renders them long.
    static const ZRCSLOptions macroKeyOptions = {{QStringLiteral("name-as-sort-order"), QStringLiteral("all")},
        {QStringLiteral("sort"), QStringLiteral("YES")}};
    if (isKey && hasAttribute(macroAttribute))
        options = combinedOptions(&macroKeyOptions, options, macroKeyOptions);
    if (m_xmlElement)
        m_options = combinedOptions(m_xmlElement, options, m_xmlElement->inheritableOptions());
    else
        m_options = options;
    if (isKey)
        applySortKeyNameCounts();
}

void ZRCSLElement::applySortKeyNameCounts()
{
    // A key's names-min, names-use-first and names-use-last stand for the
    // et-al options of the names it sorts by.
    static const std::pair<QString, QString> counts[] = {
        {QStringLiteral("names-min"), QStringLiteral("et-al-min")},
        {QStringLiteral("names-use-first"), QStringLiteral("et-al-use-first")},
        {QStringLiteral("names-use-last"), QStringLiteral("et-al-use-last")},
    };
    for (const auto& [keyAttribute, option] : counts) {
        if (hasAttribute(keyAttribute))
            m_options.insert(option, attribute(keyAttribute));
    }
}

void ZRCSLElement::collectOptionsForChild()
{
    static const ZRCSLOptions none;
    const ZRCSLOptions& own = m_xmlElement ? m_xmlElement->inheritableOptions() : none;
    const ZRCSLOptions inherited = m_parent ? m_parent->m_options : ZRCSLOptions();
    m_styles.reset();
    if (own.isEmpty()) {
        m_options = inherited;
        return;
    }
    m_options = combinedOptions(m_xmlElement, inherited, own);
}

// MARK: Queries

bool ZRCSLElement::suppressAuthor() const
{
    const ZRCSLCitationItem* item = m_citationItem;
    return m_citationMode && item && !item->ignoreManualSuppression() && item->suppressAuthor() && !item->sortContext();
}

bool ZRCSLElement::suppressYear() const
{
    const ZRCSLCitationItem* item = m_citationItem;
    return m_citationMode && item && !item->ignoreManualSuppression() && item->suppressYear() && !item->sortContext();
}

QString ZRCSLElement::descriptionWithIndent(int indent) const
{
    const int level = std::clamp(indent, 0, 12);
    QString text
        = ZRCSLElementTabStrings[level] + (m_xmlElement ? m_xmlElement->startTagDescription() : QString()) + u'\n';
    for (const std::shared_ptr<ZRCSLElement>& child : m_children)
        text += child->descriptionWithIndent(indent + 1);
    return text;
}

// MARK: Sorting

namespace {

// Items whose key text is empty sort last in both directions; `descending`
// answers for a key's place whether that key sorts descending.
template <typename Descending>
int compareSortKeyTexts(std::span<const CSLSortKeyText> texts, std::span<const CSLSortKeyText> otherTexts,
    qsizetype count, const Descending& descending)
{
    static const CSLSortKeyText none;
    for (qsizetype k = 0; k < count; ++k) {
        const CSLSortKeyText& key = size_t(k) < texts.size() ? texts[size_t(k)] : none;
        const CSLSortKeyText& otherKey = size_t(k) < otherTexts.size() ? otherTexts[size_t(k)] : none;
        if (!key.text.isEmpty() && otherKey.text.isEmpty())
            return -1;
        if (key.text.isEmpty() && !otherKey.text.isEmpty())
            return 1;
        if (key.text.isEmpty())
            continue;
        const int result = zr::csl::compareSortTexts(key.text, key.folded, otherKey.text, otherKey.folded);
        if (result != 0)
            return descending(k) ? -result : result;
    }
    return 0;
}

std::span<const CSLSortKeyText> spanOf(const QList<CSLSortKeyText>& texts)
{
    return {texts.constData(), size_t(texts.size())};
}

} // namespace

QList<bool> CitationItemSortKeysDescending(const QList<const ZRCSLNode*>& keys)
{
    QList<bool> descending;
    descending.reserve(keys.size());
    for (const ZRCSLNode* key : keys)
        descending.append(key->attribute(QStringLiteral("sort")) == QLatin1String("descending"));
    return descending;
}

int CitationItemSortKeyComparison(
    const QList<CSLSortKeyText>& texts, const QList<CSLSortKeyText>& otherTexts, const QList<const ZRCSLNode*>& keys)
{
    return CitationItemSortKeyComparison(texts, otherTexts, CitationItemSortKeysDescending(keys));
}

int CitationItemSortKeyComparison(
    const QList<CSLSortKeyText>& texts, const QList<CSLSortKeyText>& otherTexts, const QList<bool>& descending)
{
    return CitationItemSortKeyComparison(spanOf(texts), spanOf(otherTexts), descending);
}

int CitationItemSortKeyComparison(
    std::span<const CSLSortKeyText> texts, std::span<const CSLSortKeyText> otherTexts, const QList<bool>& descending)
{
    return compareSortKeyTexts(
        texts, otherTexts, descending.size(), [&descending](qsizetype k) { return descending.at(k); });
}

int CitationItemSortTieBreak(
    const ZRCSLCitationItem& item, const ZRCSLCitationItem& other, const ZRCSLNode* sortElement)
{
    const bool withinCitation
        = sortElement && sortElement->parent() && sortElement->parent()->name() == QLatin1String("citation");
    const quint64 number = withinCitation ? item.indexInCitation() : item.citationNumber();
    const quint64 otherNumber = withinCitation ? other.indexInCitation() : other.citationNumber();
    return number < otherNumber ? -1 : (number > otherNumber ? 1 : 0);
}

QList<CSLSortKeyText> CitationItemSortKeyTexts(ZRCSLCitationItem& item, const QList<const ZRCSLNode*>& keys)
{
    QList<CSLSortKeyText> texts;
    texts.reserve(keys.size());
    for (const ZRCSLNode* key : keys) {
        QString text = item.sortOutputForKeyElement(key);
        QString folded = zr::csl::sortFoldedText(text);
        texts.append({std::move(text), std::move(folded)});
    }
    return texts;
}

int CitationItemSort(ZRCSLCitationItem& item, ZRCSLCitationItem& other, const ZRCSLNode* sortElement)
{
    if (sortElement) {
        const QList<const ZRCSLNode*> keys = sortElement->elementsForName(keyName);
        const int result = CitationItemSortKeyComparison(
            CitationItemSortKeyTexts(item, keys), CitationItemSortKeyTexts(other, keys), keys);
        if (result != 0)
            return result;
    }
    return CitationItemSortTieBreak(item, other, sortElement);
}
