// The phrase tab of the strip: chips for the frequent phrases, rebuilt
// incrementally, and the phrase commands of their menus and the add button.

#include "ui/panels/MainWindowFrequentPhrasePanel.h"

#include "core/AppSettings.h"
#include "sending/ScriptController.h"
#include "ui/panels/FrequentPhraseChip.h"

#include <QPointer>

bool MainWindowFrequentPhrasePanel::chipMatchesPhrase(int chipIndex, const QList<FrequentPhrase> &phrases,
                                                      int phraseIndex) const
{
    if (!m_wrapLayout || chipIndex < 0 || phraseIndex < 0 || phraseIndex >= phrases.size())
        return false;
    QLayoutItem *item = m_wrapLayout->itemAt(chipIndex);
    QWidget *widget = item ? item->widget() : nullptr;
    if (!widget)
        return false;
    const FrequentPhrase &phrase = phrases.at(phraseIndex);
    return widget->property("phraseId").toInt() == phrase.id
           && widget->property("phraseContent").toString() == phrase.content;
}

FrequentPhraseChip *MainWindowFrequentPhrasePanel::createPhraseChipWidget(const FrequentPhrase &phrase)
{
    auto *chip = new FrequentPhraseChip(phrase, m_section);
    chip->setMode(FrequentPhraseChip::PhraseMode);
    chip->setProperty("phraseId", phrase.id);
    chip->setProperty("phraseContent", phrase.content);

    const QPointer<MainWindowFrequentPhrasePanel> panel(this);
    chip->onClicked = [panel](const FrequentPhrase &p) {
        if (panel && panel->m_controller)
            panel->m_controller->sendTextContent(p.content, p.id, panel->autoSendMode());
    };
    chip->onEdit = [panel](const FrequentPhrase &p) {
        if (panel)
            panel->editPhrase(p.id, p.content);
    };
    chip->onDelete = [panel](const FrequentPhrase &p) {
        if (panel && panel->m_controller)
            panel->deletePhrase(p.id);
    };
    chip->onMoveUp = [panel](const FrequentPhrase &p) {
        if (panel && panel->m_controller)
            panel->movePhraseUp(p.id);
    };
    chip->onMoveDown = [panel](const FrequentPhrase &p) {
        if (panel && panel->m_controller)
            panel->movePhraseDown(p.id);
    };
    chip->phrasesProvider = [panel]() -> QList<FrequentPhrase> {
        if (panel && panel->m_controller)
            return panel->m_controller->getFrequentPhrases();
        return {};
    };
    return chip;
}

void MainWindowFrequentPhrasePanel::reloadPhrases()
{
    if (m_currentTab != PhrasesTab || !m_wrapLayout || !m_section)
        return;
    const bool wasRebuilding = m_rebuilding;
    m_rebuilding = true;

    const QList<FrequentPhrase> list = m_controller ? m_controller->getFrequentPhrases() : QList<FrequentPhrase>();
    const QString signature = frequentPhrasesSignature(list);
    const int n = m_wrapLayout->count();
    const int m = int(list.size());

    if (signature == m_shownSignature && n == m) {
        m_rebuilding = wasRebuilding;
        updatePanelHeight();
        return;
    }

    const auto matches = [&](int chip, int phrase) { return chipMatchesPhrase(chip, list, phrase); };
    bool deferRelayout = false;
    runWithSectionUpdatesOff([&] {
        // One appended at the end.
        if (m == n + 1) {
            bool prefix = true;
            for (int i = 0; i < n && prefix; ++i)
                prefix = matches(i, i);
            if (prefix) {
                appendChip(createPhraseChipWidget(list.last()));
                deferRelayout = true;
                return;
            }
        }
        // One removed anywhere.
        if (m == n - 1 && n >= 1) {
            int k = 0;
            while (k < m && matches(k, k))
                ++k;
            bool rest = true;
            for (int j = k; j < m && rest; ++j)
                rest = matches(j + 1, j);
            if (rest) {
                removeChipAt(k);
                return;
            }
        }
        if (n == m && m >= 1) {
            QList<int> differing;
            for (int i = 0; i < m; ++i) {
                if (!matches(i, i))
                    differing << i;
            }
            // Two neighbours swapped (the move commands).
            if (m >= 2 && differing.size() == 2 && differing.at(1) == differing.at(0) + 1) {
                const int a = differing.at(0);
                if (matches(a, a + 1) && matches(a + 1, a)
                    && updateFrequentPhraseChipAt(m_wrapLayout, 0, a, list.at(a))
                    && updateFrequentPhraseChipAt(m_wrapLayout, 0, a + 1, list.at(a + 1)))
                    return;
            }
            // One edited.
            if (differing.size() == 1 && updateFrequentPhraseChipAt(m_wrapLayout, 0, differing.first(),
                                                                     list.at(differing.first())))
                return;
        }
        clearChips();
        for (const FrequentPhrase &phrase : list)
            appendChip(createPhraseChipWidget(phrase));
        deferRelayout = true;
    });
    m_shownSignature = signature;
    m_rebuilding = wasRebuilding;
    updatePanelHeight();
    if (deferRelayout)
        scheduleDeferredRelayout();
}

// ---- commands ----

void MainWindowFrequentPhrasePanel::addPhrase()
{
    if (!m_controller) {
        showTip(tr("常用短语暂不可用，请稍后重试"));
        return;
    }
    QString text;
    const QPointer<MainWindowFrequentPhrasePanel> self(this);
    if (!textPromptFn()(window(), tr("新增常用短语"), tr("请输入常用短语内容"), QString(), kPhraseMaxChars, &text))
        return;
    if (!self || !m_controller)
        return;
    if (!m_controller->addFrequentPhrase(text))
        showFailure(tr("新增常用短语失败"));
}

void MainWindowFrequentPhrasePanel::editPhrase(int id, const QString &content)
{
    QString text;
    const QPointer<MainWindowFrequentPhrasePanel> self(this);
    if (!textPromptFn()(window(), tr("编辑常用短语"), tr("请输入常用短语内容"), content, kPhraseMaxChars, &text))
        return;
    if (!self || !m_controller)
        return;
    if (!m_controller->updateFrequentPhrase(id, text))
        showFailure(tr("编辑常用短语失败"));
}

void MainWindowFrequentPhrasePanel::deletePhrase(int id)
{
    if (m_controller && !m_controller->deleteFrequentPhrase(id))
        showFailure(tr("删除常用短语失败"));
}

void MainWindowFrequentPhrasePanel::movePhraseUp(int id)
{
    if (m_controller && !m_controller->moveFrequentPhraseUp(id) && !m_controller->lastError().isEmpty())
        showTip(m_controller->lastError());
}

void MainWindowFrequentPhrasePanel::movePhraseDown(int id)
{
    if (m_controller && !m_controller->moveFrequentPhraseDown(id) && !m_controller->lastError().isEmpty())
        showTip(m_controller->lastError());
}
