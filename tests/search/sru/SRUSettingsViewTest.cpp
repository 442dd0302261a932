// The settings pane of the SRU catalogue engines: the preferences shown in
// the batch-size field, its stepper and the proxy check box, and written back
// from them, through the widget itself (offscreen).

#include "tests/plugins/PluginTestSupport.h"
#include "tests/support/TestSupport.h"

#include "ZRFoundation/search/sru/ZRSRUSettingsWidget.h"
#include "ZRFoundation/search/sru/ZRSearchEngineSRU.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QThread>
#include <QToolButton>

#include <thread>

using namespace zr::test::plugins;
using zr::test::u;

namespace {

class SRUSettings : public LibraryFixture {
protected:
    void SetUp() override
    {
        LibraryFixture::SetUp();
        m_controller = ZRPluginController::create<RecordingController>();
        ZRPlugin::setInterfaceLoader(&zr::sru::settingsInterface);
    }
    void TearDown() override
    {
        ZRPlugin::setInterfaceLoader({});
        m_engines.clear();
        LibraryFixture::TearDown();
    }

    template <class Engine> std::shared_ptr<Engine> make()
    {
        auto engine = ZRPlugin::create<Engine>(std::weak_ptr<ZRPluginDelegate>(m_controller));
        m_engines.push_back(engine);
        return engine;
    }

    static std::shared_ptr<ZRSRUSettingsView> viewOf(ZRSearchEngineSRU& engine)
    {
        return std::dynamic_pointer_cast<ZRSRUSettingsView>(engine.settingsView());
    }

    std::shared_ptr<RecordingController> m_controller;
    std::vector<std::shared_ptr<ZRPlugin>> m_engines;
};

TEST_F(SRUSettings, TheViewShowsTheStoredSettingsAndWritesBackWhatWasChanged)
{
    auto engine = make<ZRSearchEngineJSTOR>();
    engine->setPreference(u("35"), u("batch_size"));
    engine->setPreference(u("YES"), u("use_proxy"));
    const auto view = viewOf(*engine);
    ASSERT_TRUE(view && view->widget());
    ZRSRUSettingsWidget& widget = *view->widget();
    // Shown as the view loads, and again on request.
    engine->restoreConfiguration();
    EXPECT_EQ(widget.batchSizeTextField()->text(), u("35"));
    EXPECT_EQ(widget.batchSizeStepper()->value(), 35);
    EXPECT_TRUE(widget.useProxyCheckBox()->isChecked());
    EXPECT_EQ(widget.titleLabel()->text(), engine->dialogName());

    // A click on the stepper puts its number into the field.
    widget.batchSizeStepper()->upButton()->click();
    EXPECT_EQ(widget.batchSizeTextField()->text(), u("36"));
    // Typed and confirmed, the field's number moves the stepper.
    widget.batchSizeTextField()->setText(u("50"));
    emit widget.batchSizeTextField()->editingFinished();
    EXPECT_EQ(widget.batchSizeStepper()->value(), 50);
    widget.batchSizeStepper()->downButton()->click();
    EXPECT_EQ(widget.batchSizeTextField()->text(), u("49"));
    widget.useProxyCheckBox()->click();
    EXPECT_FALSE(widget.useProxyCheckBox()->isChecked());

    engine->saveConfiguration();
    EXPECT_EQ(engine->preferenceForKey(u("batch_size")), u("49"));
    EXPECT_EQ(engine->preferenceForKey(u("use_proxy")), u("0"));
    // The operations of the next search ask for the saved number of records.
    const auto operation = std::make_shared<ZRSearchEngineOperationJSTOR>(
        u("water"), QVariantMap(), engine->operationDelegate(), std::weak_ptr<ZROperationObserver>());
    EXPECT_EQ(operation->defaultPageSize(), 49u);
    EXPECT_EQ(operation->batchSize(), 49);

    widget.useProxyCheckBox()->click();
    engine->saveConfiguration();
    EXPECT_EQ(engine->preferenceForKey(u("use_proxy")), u("1"));
}

TEST_F(SRUSettings, AnEntryThatIsNoBatchSizeGivesWayToTheStoredOne)
{
    auto engine = make<ZRSearchEngineGutenberg>();
    // The defaults the engine registered.
    EXPECT_EQ(engine->preferenceForKey(u("batch_size")), u("20"));
    EXPECT_EQ(engine->preferenceForKey(u("use_proxy")), u("NO"));
    const auto view = viewOf(*engine);
    ASSERT_TRUE(view && view->widget());
    ZRSRUSettingsWidget& widget = *view->widget();
    EXPECT_EQ(widget.batchSizeTextField()->text(), u("20"));
    EXPECT_FALSE(widget.useProxyCheckBox()->isChecked());

    const struct {
        const char* entry;
        bool kept;
    } cases[] = {{"", false}, {"abc", false}, {"0", false}, {"-5", false}, {"101", false}, {"12x", false},
        {"1e2", false}, {"1", true}, {" 64 ", true}, {"100", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.entry);
        widget.batchSizeTextField()->setText(QString::fromUtf8(c.entry));
        emit widget.batchSizeTextField()->editingFinished();
        EXPECT_EQ(widget.batchSizeTextField()->text(), c.kept ? QString::fromUtf8(c.entry) : u("20"));
        EXPECT_EQ(widget.batchSizeStepper()->value(), c.kept ? QString::fromUtf8(c.entry).trimmed().toLongLong() : 20);
    }
    // Saved while the field still holds a wrong entry: the stored size stays.
    widget.batchSizeTextField()->setText(u("lots"));
    engine->saveConfiguration();
    EXPECT_EQ(engine->preferenceForKey(u("batch_size")), u("20"));
    EXPECT_EQ(widget.batchSizeTextField()->text(), u("20"));

    // The stepper stops at the ends of the range.
    widget.batchSizeTextField()->setText(u("100"));
    emit widget.batchSizeTextField()->editingFinished();
    widget.batchSizeStepper()->upButton()->click();
    EXPECT_EQ(widget.batchSizeTextField()->text(), u("100"));
    widget.batchSizeTextField()->setText(u("1"));
    emit widget.batchSizeTextField()->editingFinished();
    widget.batchSizeStepper()->downButton()->click();
    EXPECT_EQ(widget.batchSizeTextField()->text(), u("1"));
}

TEST_F(SRUSettings, OnlyTheSRUEnginesGetThisViewAndAPlacedWidgetOutlivesIt)
{
    // A plug-in of another kind gets nothing from this loader.
    class OtherEngine : public ZRSearchEnginePlugin {
    public:
        QString className() const override { return u("OtherEngine"); }
        QString name() const override { return u("Other"); }
    };
    const auto other = make<OtherEngine>();
    EXPECT_FALSE(other->settingsView());

    // An engine made on another thread has no view until this thread asks.
    std::shared_ptr<ZRSearchEngineSRU> elsewhere;
    std::thread maker(
        [&] { elsewhere = ZRPlugin::create<ZRSearchEngineTEL>(std::weak_ptr<ZRPluginDelegate>(m_controller)); });
    maker.join();
    ASSERT_TRUE(elsewhere);
    EXPECT_FALSE(elsewhere->loadedSettingsView());
    const auto late = viewOf(*elsewhere);
    ASSERT_TRUE(late && late->widget());
    EXPECT_EQ(late->widget()->thread(), QThread::currentThread());
    elsewhere->setPreference(u("33"), u("batch_size"));
    elsewhere->restoreConfiguration();
    EXPECT_EQ(late->widget()->batchSizeTextField()->text(), u("33"));
    m_engines.push_back(elsewhere);

    // A window that places the widget owns it; the view lets go of it.
    QWidget window;
    auto engine = make<ZRSearchEngineOCA>();
    QPointer<ZRSRUSettingsWidget> placed = viewOf(*engine)->widget();
    ASSERT_TRUE(placed);
    placed->setParent(&window);
    auto unplacedEngine = make<ZRSearchEngineHighwire>();
    QPointer<ZRSRUSettingsWidget> unplaced = viewOf(*unplacedEngine)->widget();
    ASSERT_TRUE(unplaced);
    m_engines.clear();
    engine.reset();
    unplacedEngine.reset();
    EXPECT_TRUE(placed);
    EXPECT_FALSE(unplaced);
}

TEST_F(SRUSettings, ThePaneShowsItsControlsLegibly)
{
    auto engine = make<ZRSearchEngineLibraryOfCongress>();
    engine->setPreference(u("25"), u("batch_size"));
    engine->setPreference(u("YES"), u("use_proxy"));
    engine->restoreConfiguration();
    ZRSRUSettingsWidget& widget = *viewOf(*engine)->widget();
    widget.resize(widget.sizeHint().expandedTo(QSize(420, 0)));
    const QImage shot = widget.grab().toImage();
    ASSERT_FALSE(shot.isNull());
    const QString path = qEnvironmentVariable("TOMELY_SRU_SETTINGS_SHOT");
    if (!path.isEmpty())
        shot.save(path);
    // Every control lies inside the pane, none over another.
    const QList<QWidget*> controls
        = {widget.titleLabel(), widget.batchSizeTextField(), widget.batchSizeStepper(), widget.useProxyCheckBox()};
    for (QWidget* control : controls) {
        SCOPED_TRACE(control->metaObject()->className());
        const QRect area(control->mapTo(&widget, QPoint(0, 0)), control->size());
        EXPECT_TRUE(widget.rect().contains(area));
        EXPECT_GT(area.width(), 0);
        for (QWidget* next : controls)
            if (next != control)
                EXPECT_FALSE(area.intersects(QRect(next->mapTo(&widget, QPoint(0, 0)), next->size())));
    }
    // The check box reads whole: its text fits its width.
    QCheckBox* box = widget.useProxyCheckBox();
    EXPECT_GE(box->width(), box->fontMetrics().horizontalAdvance(box->text()));
    // The field's text is drawn: the field's pixels are not all one colour.
    const QRect field(widget.batchSizeTextField()->mapTo(&widget, QPoint(0, 0)), widget.batchSizeTextField()->size());
    const QImage inside = shot.copy(field.adjusted(3, 3, -3, -3));
    bool varied = false;
    for (int y = 0; y < inside.height() && !varied; ++y)
        for (int x = 0; x < inside.width() && !varied; ++x)
            varied = inside.pixel(x, y) != inside.pixel(0, 0);
    EXPECT_TRUE(varied);
}

} // namespace
