/*
 * Reads transition-model heads back and checks the tables and error messages that result. Good
 * input starts as a Model in memory, goes through TransitionModelFile to text or binary bytes, and
 * is parsed by TransitionModel::Read; the resulting id-to-pdf table is compared with
 * ReferenceIdToPdf, which works from the Model alone. Broken input is mostly written by hand and
 * goes through ErrorReading, whose message is compared whole. Qt Test runs a slot once for each
 * row its _data partner adds, so the column names there must match the QFETCH names.
 */
#include "hmm/TransitionModel.h"

#include "../base/ChainLogCapture.h"
#include "ModelWriter.h"

#include <QTest>

#include <random>
#include <sstream>

using kaldi_chain::TransitionModel;
using namespace model_writer;

Q_DECLARE_METATYPE(model_writer::Model)

namespace {

// Stands for a read that threw nothing. ErrorReading must give exactly this text for a good file,
// as the "valid" tuple row and the last check of the truncation test expect, so it has to stay
// equal to what ChainLogCapture::ErrorOf returns in that case.
const char kNoError[] = "<no error>";

// Phones 1-3: three states, each emitting state with a self-loop and a
// forward transition (state 1 goes on to the final state 2).
// Phone 7: four states with separate self-loop classes and a non-emitting
// state 1 between two emitting ones.
Model FixedModel()
{
    Model m;
    Entry three;
    // Deliberately out of order: fixedModelTables expects the topology to list its phones as 1, 2,
    // 3, 7, which shows that the reader sorts them.
    three.phones = {3, 1, 2};
    three.states = {State{0, 0, {{0, 0.5f}, {1, 0.5f}}}, State{1, 1, {{1, 0.25f}, {2, 0.75f}}}, State{}};
    Entry four;
    four.phones = {7};
    // State 0 has self-loop class 1 but no self-loop, and state 2 lists its forward transition
    // before its self-loop. Between them they catch a reader that assumes a self-loop exists or
    // that it comes first.
    four.states = {State{0, 1, {{1, 1.0f}}}, State{-1, -1, {{2, 1.0f}}}, State{2, 2, {{3, 0.5f}, {2, 0.5f}}},
                   State{}};
    m.entries = {three, four};
    // A tuple is phone, HMM state, forward pdf, self-loop pdf. With the transitions above, the six
    // tuples own ids 1-2, 3-4, 5-6, 7, 8 and 9-10, ten in all. Phone 3 has no tuple, so a phone
    // may be in the topology without getting ids.
    m.tuples = {{1, 0, 10, 11}, {1, 1, 12, 13}, {2, 0, 10, 14}, {7, 0, 20, 21}, {7, 1, 22, 22}, {7, 2, 23, 24}};
    return m;
}

// Ids in tuple order, one per transition of the tuple's HMM state, in the
// state's transition order; a transition back to the state itself is the
// self-loop.
std::vector<int32_t> ReferenceIdToPdf(const Model &m)
{
    // Transition ids start at 1, so slot 0 is a filler that keeps the table indexable by id.
    std::vector<int32_t> table{0};
    for (const auto &t : m.tuples) {
        const Entry *entry = nullptr;
        // Each tuple's phone must be in some entry, since entry is dereferenced below without a
        // test. Both FixedModel and RandomModel take their tuple phones from their own entries.
        for (const Entry &e : m.entries)
            if (std::find(e.phones.begin(), e.phones.end(), t[0]) != e.phones.end())
                entry = &e;
        // In triple form the file carries a single pdf per tuple, so t[3] is never written and the
        // self-loop shares the forward pdf.
        const int selfPdf = m.triples ? t[2] : t[3];
        // For tuple {7, 2, 23, 24} the transitions are 3 then 2. The first leaves state 2 and gets
        // 23, the second returns to it and gets 24, so ids 9 and 10 map to 23 and 24.
        for (const auto &tr : entry->states[size_t(t[1])].transitions)
            table.push_back(tr.first == t[1] ? selfPdf : t[2]);
    }
    return table;
}

// Builds a model that the topology checks must accept, so that a failed read points at the reader
// and not at the input. The draws come from the caller's generator in a fixed order; adding or
// removing one changes every later model of the run.
Model RandomModel(std::mt19937 &rng)
{
    Model m;
    m.triples = rng() % 2 == 0;
    // nextPhone starts at 1 to 3 and only grows, so phones are positive, have gaps between them
    // and never appear in two entries, which the reader would refuse.
    int nextPhone = 1 + int(rng() % 3);
    const int entries = 1 + int(rng() % 3);
    for (int k = 0; k < entries; ++k) {
        Entry e;
        const int phones = 1 + int(rng() % 3);
        for (int i = 0; i < phones; ++i) {
            e.phones.push_back(nextPhone);
            nextPhone += 1 + int(rng() % 4);
        }
        const int emitting = 1 + int(rng() % 3);
        for (int j = 0; j < emitting; ++j) {
            State s;
            // Using the state number as both classes keeps the pdf classes contiguous from zero.
            // Forward and self-loop class are also equal, so the model reads the same with or
            // without separate self-loop classes in the file.
            s.forward = j;
            s.selfLoop = j;
            // The second draw happens only if the first one fails: about half the states put the
            // self-loop first, a quarter put it last and a quarter have none. Each variant leads
            // on to state j + 1, so no later state is left without input, and the probabilities
            // sum to 1, so no warning is due.
            if (rng() % 2 == 0)
                s.transitions = {{j, 0.5f}, {j + 1, 0.5f}};
            else if (rng() % 2 == 0)
                s.transitions = {{j + 1, 0.5f}, {j, 0.5f}};
            else
                s.transitions = {{j + 1, 1.0f}};
            e.states.push_back(s);
        }
        // The last state must have neither pdf classes nor transitions, as the error rows for a
        // last state show.
        e.states.push_back(State{});
        m.entries.push_back(e);
    }
    // About a quarter of the possible tuples are left out, so a model may have gaps or even no
    // tuples at all. The bound j + 1 < size skips the final state, which has no transitions and
    // would own no ids.
    for (const Entry &e : m.entries)
        for (int p : e.phones)
            for (size_t j = 0; j + 1 < e.states.size(); ++j)
                if (rng() % 4 != 0)
                    m.tuples.push_back({p, int(j), int(rng() % 50), int(rng() % 50)});
    return m;
}

// Lets an exception from Read pass through to the caller. Tests of good files rely on that to
// fail, and ErrorReading relies on it to get the message.
TransitionModel ReadModel(const std::string &bytes, bool binary)
{
    std::istringstream is(bytes);
    TransitionModel model;
    model.Read(is, binary);
    return model;
}

// The model is thrown away; what counts is whether the read threw and with which text.
std::string ErrorReading(const std::string &bytes, bool binary)
{
    return ChainLogCapture::ErrorOf([&] { ReadModel(bytes, binary); });
}

} // namespace

// Tests for good input come first, then the topology and tuple errors, then the truncations. Each
// slot builds its own input, so they can run alone or in another order.
class TestTransitionModel : public QObject
{
    Q_OBJECT

private slots:
    void fixedModelTables_data();
    void fixedModelTables();
    void randomModelsMatchReference();
    void binaryEntryCountMinusOneReadsSelfLoopClasses();
    void textStateWithoutPdfClassIsNonEmitting();
    void probabilityWarning_data();
    void probabilityWarning();
    void textTopologyErrors_data();
    void textTopologyErrors();
    void binaryTopologyErrors_data();
    void binaryTopologyErrors();
    void tupleErrors_data();
    void tupleErrors();
    void everyTruncationFailsCleanly_data();
    void everyTruncationFailsCleanly();
};

// Each row writes separate self-loop classes, because phone 7 needs them: its forward classes are
// 0 and 2, and class 1 occurs only as a self-loop class.
void TestTransitionModel::fixedModelTables_data()
{
    QTest::addColumn<bool>("binary");
    QTest::addColumn<bool>("separateSelfLoops");
    QTest::addColumn<bool>("triples");
    QTest::newRow("text tuples") << false << true << false;
    QTest::newRow("text triples") << false << true << true;
    QTest::newRow("binary tuples, self-loop classes") << true << true << false;
    QTest::newRow("binary triples, self-loop classes") << true << true << true;
}

void TestTransitionModel::fixedModelTables()
{
    QFETCH(bool, binary);
    QFETCH(bool, separateSelfLoops);
    QFETCH(bool, triples);
    Model m = FixedModel();
    m.triples = triples;
    // The stream is kept here instead of calling ReadModel, because the test also looks at what
    // Read leaves behind in it.
    std::istringstream is(TransitionModelFile(m, binary, separateSelfLoops));
    TransitionModel model;
    model.Read(is, binary);
    // The reader stops after the closing token: what follows is left unread.
    const std::string rest((std::istreambuf_iterator<char>(is)), std::istreambuf_iterator<char>());
    QCOMPARE(rest, std::string(binary ? "\x01\x02 not read" : "<LogProbs> [ not read"));
    // The phones of both entries come back merged and ascending, although the first entry was
    // written as 3, 1, 2.
    QCOMPARE(model.Topology().Phones(), (std::vector<int32_t>{1, 2, 3, 7}));
    QCOMPARE(model.Tuples().size(), size_t(6));
    // Tuple 2 (phone 1, state 1): self-loop first, then the way to the final
    // state: two ids, the self-loop pdf then the forward pdf.
    QCOMPARE(model.StateToFirstIdTable()[2], 3);
    // Id 3 is the self-loop of tuple {1, 1, 12, 13}. It takes 13 from the tuple form, but 12 from
    // the triple form, where the file has no self-loop pdf.
    QCOMPARE(model.TransitionIdToPdf(3), triples ? 12 : 13);
    QCOMPARE(model.TransitionIdToPdf(4), 12);
    QCOMPARE(model.TransitionIdToTransitionState(4), 2);
    QCOMPARE(model.IdToPdfTable(), ReferenceIdToPdf(m));
    QCOMPARE(model.NumTransitionIds(), 10);
    // The count is the highest pdf plus one. The highest is 24 with self-loop pdfs and 23 when
    // only the forward pdfs are written.
    QCOMPARE(model.PdfCount(), triples ? 24 : 25);
    for (const auto &t : model.Tuples())
        if (triples)
            QCOMPARE(t.self_loop_pdf, t.forward_pdf);
}

void TestTransitionModel::randomModelsMatchReference()
{
    // The fixed seed makes all 100 models the same on every run, so a failing trial can be
    // repeated.
    std::mt19937 rng(31);
    for (int trial = 0; trial < 100; ++trial) {
        const Model m = RandomModel(rng);
        int32_t pdfCount = 0;
        // The self-loop pdf counts even if the state has no self-loop. A tuple with forward pdf 7
        // and self-loop pdf 30 gives 31 in tuple form, whether or not any id maps to 30; as a
        // triple it gives 8. A model without tuples gives 0.
        for (const auto &t : m.tuples)
            pdfCount = std::max({pdfCount, t[2] + 1, (m.triples ? t[2] : t[3]) + 1});
        for (bool binary : {false, true}) {
            const TransitionModel model = ReadModel(TransitionModelFile(m, binary), binary);
            QCOMPARE(model.IdToPdfTable(), ReferenceIdToPdf(m));
            QCOMPARE(model.PdfCount(), pdfCount);
            const auto &first = model.StateToFirstIdTable();
            // Transition states are numbered from 1, so the table has an unused slot 0, one slot
            // for each tuple and an end slot. For the six tuples of FixedModel that makes 8 slots,
            // with 1, 3, 5, 7, 8, 9 and the end value 11 from slot 1 on.
            QCOMPARE(first.size(), m.tuples.size() + 2);
            QCOMPARE(first.back(), model.NumTransitionIds() + 1);
            for (int32_t id = 1; id <= model.NumTransitionIds(); ++id) {
                const int32_t s = model.TransitionIdToTransitionState(id);
                // The ids of state s are the half-open range from first[s] to first[s + 1]. The
                // end slot is what makes this hold for the last state too, where s + 1 would
                // otherwise run past the table.
                QVERIFY(first[s] <= id && id < first[s + 1]);
            }
        }
    }
}

void TestTransitionModel::binaryEntryCountMinusOneReadsSelfLoopClasses()
{
    const Model m = FixedModel();
    const TransitionModel separate = ReadModel(TransitionModelFile(m, true, true), true);
    // Phone 7 is used because its state 0 has forward class 0 and self-loop class 1; a reader that
    // copied one class to the other would show here.
    QCOMPARE(separate.Topology().TopologyForPhone(7)[0].forward_pdf_class, 0);
    QCOMPARE(separate.Topology().TopologyForPhone(7)[0].self_loop_pdf_class, 1);

    // Without the -1 marker every self-loop class is the forward class; the
    // phone-7 entry then has classes 0, 2 only, which Check refuses, so use
    // an entry whose classes stay contiguous.
    Model shared;
    Entry e;
    e.phones = {1};
    e.states = {State{0, 0, {{0, 0.5f}, {1, 0.5f}}}, State{1, 1, {{1, 0.5f}, {2, 0.5f}}}, State{}};
    shared.entries = {e};
    // Both pdfs of a tuple are equal, which matches the shared classes, and the tuples cover the
    // two emitting states.
    shared.tuples = {{1, 0, 0, 0}, {1, 1, 1, 1}};
    const TransitionModel copied = ReadModel(TransitionModelFile(shared, true, false), true);
    for (const auto &state : copied.Topology().TopologyForPhone(1))
        QCOMPARE(state.self_loop_pdf_class, state.forward_pdf_class);
    // A reader that took the plain entry count for the -1 marker, or the reverse, would be off by
    // one number from here on; one entry was written and one must come back.
    QCOMPARE(copied.Topology().Entries().size(), size_t(1));
}

void TestTransitionModel::textStateWithoutPdfClassIsNonEmitting()
{
    // Phone 7 has the non-emitting state in the middle of its entry and phone 1 has one at the
    // end, so both positions are covered.
    const TransitionModel model = ReadModel(TransitionModelFile(FixedModel(), false), false);
    const auto &state = model.Topology().TopologyForPhone(7)[1];
    QCOMPARE(state.forward_pdf_class, -1);
    QCOMPARE(state.self_loop_pdf_class, -1);
    QCOMPARE(model.Topology().TopologyForPhone(1)[2].forward_pdf_class, -1);
}

// The rows stand on either side of the tolerance: two transitions of 0.49 add up to 0.98 and warn,
// two of 0.4975 add up to 0.995 and pass in silence.
void TestTransitionModel::probabilityWarning_data()
{
    QTest::addColumn<float>("half");
    QTest::addColumn<QStringList>("warnings");
    QTest::newRow("0.98 warns") << 0.49f << QStringList{"Total probability for state 0 in topology entry is 0.98"};
    QTest::newRow("0.995 does not") << 0.4975f << QStringList{};
    QTest::newRow("1.0 does not") << 0.5f << QStringList{};
}

void TestTransitionModel::probabilityWarning()
{
    QFETCH(float, half);
    QFETCH(QStringList, warnings);
    Model m;
    Entry e;
    e.phones = {1};
    e.states = {State{0, 0, {{0, half}, {1, half}}}, State{}};
    m.entries = {e};
    m.tuples = {{1, 0, 0, 0}};
    // A probability sum that is off is only a warning: the read must still succeed in both forms.
    // The lists are compared whole, so the message has to appear exactly once for each read.
    for (bool binary : {false, true}) {
        ChainLogCapture capture;
        ReadModel(TransitionModelFile(m, binary), binary);
        QStringList got;
        for (const std::string &w : ChainLogCapture::Warnings())
            got << QString::fromStdString(w);
        QCOMPARE(got, warnings);
    }
}

// Rows without "</Topology>" must fail while the topology is being parsed. Most rows with it fail
// in the checks that follow parsing, so those have to be well formed apart from the one fault
// under test. Messages are compared to the letter, including odd spacing and spelling, so a row
// changes together with the reader's text.
void TestTransitionModel::textTopologyErrors_data()
{
    QTest::addColumn<QByteArray>("topology");
    QTest::addColumn<QByteArray>("error");
    // Two building blocks for a valid two-state entry: an emitting state 0 with a self-loop and a
    // way out, and an empty final state 1.
    const QByteArray state0 = "<State> 0 <PdfClass> 0 <Transition> 0 0.5 <Transition> 1 0.5 </State> ";
    const QByteArray final1 = "<State> 1 </State> ";
    const QByteArray entry1 = "<TopologyEntry> <ForPhones> 1 </ForPhones> " + state0 + final1 + "</TopologyEntry> ";
    QTest::newRow("other word at top") << QByteArray("<Topology> <Foo> ")
                                       << QByteArray("Reading HmmTopology object, expected </Topology> or "
                                                     "<TopologyEntry>, got <Foo>");
    QTest::newRow("end inside the phones") << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 2")
                                           << QByteArray("Reading HmmTopology object, unexpected end of file while "
                                                         "expecting phones.");
    QTest::newRow("phone not an integer") << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 x ")
                                          << QByteArray("Reading HmmTopology object, expected integer, got instead x");
    // 4294967296 is 2 to the power 32. Cut down to 32 bits it would become phone 0, so the row
    // shows that the range is checked before the value is narrowed.
    QTest::newRow("phone beyond 32 bits") << QByteArray("<Topology> <TopologyEntry> <ForPhones> 4294967296 ")
                                          << QByteArray("Reading HmmTopology object, expected integer, got instead "
                                                        "4294967296");
    QTest::newRow("neither state nor end") << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> "
                                                         "<Foo> ")
                                           << QByteArray("Expected </TopologyEntry> or <State>, got instead <Foo>");
    QTest::newRow("states out of order") << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> "
                                                       "<State> 1 ")
                                         << QByteArray("States are expected to be in order from zero, expected 0, "
                                                       "got 1");
    QTest::newRow("PdfClass with SelfLoopPdfClass")
        << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> <State> 0 <PdfClass> 0 "
                      "<SelfLoopPdfClass> 0 ")
        << QByteArray("pdf classes should be defined using <PdfClass> or <ForwardPdfClass>/<SelfLoopPdfClass> pair");
    QTest::newRow("old format") << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> <State> 0 "
                                              "<PdfClass> 0 <Final> 0.5 ")
                                << QByteArray("You are trying to read old-format topology with new Kaldi.");
    QTest::newRow("unexpected token in a state")
        << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> <State> 0 <PdfClass> 0 <Bar> ")
        << QByteArray("Reading HmmTopology,  unexpected token <Bar>");
    // The copy matters, since replace changes the array it is called on. The first entry covers
    // phone 1 and the second covers 5 and 1, so phone 1 repeats at zero-based position 1 of the
    // second list.
    QTest::newRow("phone in two entries: its position in the second")
        << QByteArray("<Topology> " + entry1 + QByteArray(entry1).replace("<ForPhones> 1 ", "<ForPhones> 5 1 ")
                      + "</Topology> ")
        << QByteArray("Phone with index 1 appears in multiple topology entries.");
    // The search text runs on to "</For" so that it hits the phone list and leaves the "> 1
    // </State>" of the final state alone.
    QTest::newRow("negative phone") << QByteArray("<Topology> " + QByteArray(entry1).replace("> 1 </For", "> -1 </For")
                                                  + "</Topology> ")
                                    << QByteArray("Reading HmmTopology object, phone -1 out of range");
    QTest::newRow("empty topology") << QByteArray("<Topology> </Topology> ")
                                    << QByteArray("HmmTopology::Check(), empty object.");
    QTest::newRow("entry without phones")
        << QByteArray("<Topology> " + entry1 + QByteArray(entry1).replace("> 1 </For", "> </For") + "</Topology> ")
        << QByteArray("HmmTopoloy::Check(), entry with no corresponding phones.");
    QTest::newRow("one state") << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> <State> 0 "
                                             "</State> </TopologyEntry> </Topology> ")
                               << QByteArray("HmmTopology::Check(), cannot only have one state (i.e., must have at "
                                             "least one emitting state).");
    QTest::newRow("last state with transitions")
        << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> " + state0
                      + "<State> 1 <Transition> 0 1 </State> </TopologyEntry> </Topology> ")
        << QByteArray("HmmTopology::Check(), last state must have no transitions.");
    QTest::newRow("last state emitting")
        << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> " + state0
                      + "<State> 1 <PdfClass> 1 </State> </TopologyEntry> </Topology> ")
        << QByteArray("HmmTopology::Check(), last state must not be emitting.");
    QTest::newRow("zero probability")
        << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> <State> 0 <PdfClass> 0 <Transition> 1 0 "
                      "</State> " + final1 + "</TopologyEntry> </Topology> ")
        << QByteArray("HmmTopology::Check(), negative or zero transition prob.");
    // State 0 has no pdf class and its only transition leads straight to final state 1, so a path
    // through the phone would emit nothing.
    QTest::newRow("non-emitting to final")
        << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> <State> 0 <Transition> 1 1 </State> "
                      + final1 + "</TopologyEntry> </Topology> ")
        << QByteArray("We do not allow any state to be nonemitting and have a transition to the final-state (this "
                      "would stop the SplitToPhones function from identifying the last state of a phone.");
    // The entry has states 0 and 1, so 5 lies past the end; the next row takes a destination below
    // zero.
    QTest::newRow("invalid destination")
        << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> <State> 0 <PdfClass> 0 <Transition> 5 1 "
                      "</State> " + final1 + "</TopologyEntry> </Topology> ")
        << QByteArray("HmmTopology::Check(), invalid dest state 5");
    QTest::newRow("negative destination")
        << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> <State> 0 <PdfClass> 0 <Transition> -2 1 "
                      "</State> " + final1 + "</TopologyEntry> </Topology> ")
        << QByteArray("HmmTopology::Check(), invalid dest state -2");
    QTest::newRow("duplicate transition")
        << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> <State> 0 <PdfClass> 0 <Transition> 1 "
                      "0.5 <Transition> 1 0.5 </State> " + final1 + "</TopologyEntry> </Topology> ")
        << QByteArray("HmmTopology::Check(), duplicate transition found.");
    // State 0 goes to itself and to 2, and state 1 goes to 2, so nothing leads into state 1.
    QTest::newRow("state without input")
        << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> <State> 0 <PdfClass> 0 <Transition> 0 "
                      "0.5 <Transition> 2 0.5 </State> <State> 1 <PdfClass> 1 <Transition> 2 1 </State> <State> 2 "
                      "</State> </TopologyEntry> </Topology> ")
        << QByteArray("HmmTopology::Check, state 1 has no input transitions.");
    QTest::newRow("pdf classes not from zero")
        << QByteArray("<Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> <State> 0 <PdfClass> 1 <Transition> 0 0.5 "
                      "<Transition> 1 0.5 </State> " + final1 + "</TopologyEntry> </Topology> ")
        << QByteArray("HmmTopology::Check(), pdf_classes are expected to be contiguous and start from zero.");
}

void TestTransitionModel::textTopologyErrors()
{
    QFETCH(QByteArray, topology);
    QFETCH(QByteArray, error);
    // A topology that is cut short is the end of the file.
    const std::string tuples = topology.contains("</Topology>") ? "<Tuples> 0 </Tuples> " : "";
    // The tuple section has a count of zero, so it adds no tuple that could be refused for reasons
    // of its own; the expected error has to come from the topology.
    const std::string file = "<TransitionModel> " + topology.toStdString() + tuples;
    QCOMPARE(QString::fromStdString(ErrorReading(file, false)), QString(error));
}

void TestTransitionModel::binaryTopologyErrors_data()
{
    using namespace binary_writer;
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("error");
    // Writes the start shared by all binary rows: the phones, then a table indexed by phone that
    // gives the entry number, with -1 for a phone without one. The table {-1, 0} gives phone 0 no
    // entry and phone 1 entry 0.
    auto head = [](std::vector<int32_t> phones, std::vector<int32_t> index) {
        std::string out;
        Token(out, "<TransitionModel>");
        Token(out, "<Topology>");
        IntVector(out, phones);
        IntVector(out, index);
        return out;
    };
    std::string negativeEntries = head({1}, {-1, 0});
    // The -1 announces separate self-loop classes and the real entry count follows it, so the -5
    // is read as that count.
    Int(negativeEntries, -1);
    Int(negativeEntries, -5);
    std::string negativeStates = head({1}, {-1, 0});
    Int(negativeStates, 1);
    Int(negativeStates, -3);
    std::string hugeCount = head({1}, {-1, 0});
    // Claims 2147483647 entries, but the data stops after the first state count. The read has to
    // end with the end-of-stream error instead of trusting the count.
    Int(hugeCount, 2147483647);
    Int(hugeCount, 2);
    // One valid entry: count 1, two states, state 0 with class 0 and a transition to state 1 of
    // probability 1, then state 1 with class -1 and no transitions. The one thing wrong is the
    // table, which sends phone 1 to entry 5.
    std::string badIndex = head({1}, {-1, 5});
    Int(badIndex, 1);
    Int(badIndex, 2);
    Int(badIndex, 0);
    Int(badIndex, 1);
    Int(badIndex, 1);
    Float(badIndex, 1.0f);
    Int(badIndex, -1);
    Int(badIndex, 0);
    Token(badIndex, "</Topology>");
    std::string negativePhone = badIndex;
    // Overwrites the first phone in place. The token and its space take 11 characters and the
    // vector's lead takes 5 bytes, after which come the four bytes of the phone; all bits set make
    // it -1.
    negativePhone.replace(negativePhone.find("<Topology> ") + 11 + 5, 4, std::string("\xff\xff\xff\xff", 4));
    QTest::newRow("negative entry count after -1")
        << QByteArray::fromStdString(negativeEntries)
        << QByteArray("Reading HmmTopology object, negative entry count -5");
    QTest::newRow("negative state count") << QByteArray::fromStdString(negativeStates)
                                          << QByteArray("Reading HmmTopology object, negative state count -3");
    QTest::newRow("entry count beyond the data") << QByteArray::fromStdString(hugeCount)
                                                 << QByteArray("ReadBasicType: encountered end of stream.");
    QTest::newRow("phone index past the entries") << QByteArray::fromStdString(badIndex)
                                                  << QByteArray("HmmTopology::Check(), phone has no valid index.");
    QTest::newRow("negative phone") << QByteArray::fromStdString(negativePhone)
                                    << QByteArray("HmmTopology::Check(), phone has no valid index.");
}

void TestTransitionModel::binaryTopologyErrors()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, error);
    QCOMPARE(QString::fromStdString(ErrorReading(bytes.toStdString(), true)), QString(error));
}

// The numbers in a row are the tuple count, then phone, HMM state, forward pdf and self-loop pdf;
// triples leave out the last. The topology that tupleErrors puts in front covers phone 1 with
// states 0 and 1, so anything else is out of range. Messages number the tuples from 0.
void TestTransitionModel::tupleErrors_data()
{
    QTest::addColumn<QByteArray>("tuples");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("valid") << QByteArray("<Tuples> 1 1 0 0 0 </Tuples> ") << QByteArray(kNoError);
    QTest::newRow("phone not covered") << QByteArray("<Tuples> 1 9 0 0 0 </Tuples> ")
                                       << QByteArray("TopologyForPhone(), phone 9 not covered.");
    QTest::newRow("negative phone") << QByteArray("<Triples> 1 -3 0 0 </Triples> ")
                                    << QByteArray("TopologyForPhone(), phone -3 not covered.");
    QTest::newRow("HMM state outside the entry")
        << QByteArray("<Tuples> 1 1 2 0 0 </Tuples> ")
        << QByteArray("Reading TransitionModel object, tuple 0 has HMM state 2 outside the topology of phone 1");
    QTest::newRow("negative HMM state")
        << QByteArray("<Tuples> 1 1 -1 0 0 </Tuples> ")
        << QByteArray("Reading TransitionModel object, tuple 0 has HMM state -1 outside the topology of phone 1");
    QTest::newRow("negative forward pdf") << QByteArray("<Tuples> 1 1 0 -1 0 </Tuples> ")
                                          << QByteArray("Reading TransitionModel object, tuple 0 has an invalid "
                                                        "pdf id");
    QTest::newRow("negative self-loop pdf") << QByteArray("<Tuples> 1 1 0 0 -7 </Tuples> ")
                                            << QByteArray("Reading TransitionModel object, tuple 0 has an invalid "
                                                          "pdf id");
    // The pdf count is the highest pdf plus one, and 2147483647 plus one does not fit in 32 bits,
    // so this id must be refused although it is not negative.
    QTest::newRow("largest pdf id") << QByteArray("<Tuples> 1 1 0 0 2147483647 </Tuples> ")
                                    << QByteArray("Reading TransitionModel object, tuple 0 has an invalid pdf id");
    QTest::newRow("unknown tuple token") << QByteArray("<Quads> 1 1 0 0 0 </Quads> ")
                                         << QByteArray("Reading TransitionModel object, expected <Tuples> or "
                                                       "<Triples>, got <Quads>");
    QTest::newRow("negative tuple count") << QByteArray("<Tuples> -1 </Tuples> ")
                                          << QByteArray("Reading TransitionModel object, negative tuple count -1");
    // Two billion tuples are announced and one is given; the error must come from running out of
    // data.
    QTest::newRow("tuple count beyond the data") << QByteArray("<Tuples> 2000000000 1 0 0 0 ")
                                                 << QByteArray("Read failure in ReadBasicType, file position is -1, "
                                                               "next char is -1");
}

void TestTransitionModel::tupleErrors()
{
    QFETCH(QByteArray, tuples);
    QFETCH(QByteArray, error);
    const std::string file = "<TransitionModel> <Topology> <TopologyEntry> <ForPhones> 1 </ForPhones> <State> 0 "
                             "<PdfClass> 0 <Transition> 0 0.5 <Transition> 1 0.5 </State> <State> 1 </State> "
                             "</TopologyEntry> </Topology> "
                             + tuples.toStdString();
    QCOMPARE(QString::fromStdString(ErrorReading(file, false)), QString(error));
}

void TestTransitionModel::everyTruncationFailsCleanly_data()
{
    QTest::addColumn<bool>("binary");
    QTest::newRow("text") << false;
    QTest::newRow("binary") << true;
}

// Any prefix that ends before the closing token is an error, never a crash
// or a partly built model.
void TestTransitionModel::everyTruncationFailsCleanly()
{
    QFETCH(bool, binary);
    std::string file = TransitionModelFile(FixedModel(), binary);
    const std::string closing = "</Tuples>";
    // Cuts the file just past the closing token and the one character after it, which drops the
    // unread rest. The model must be in tuple form, because a file of triples would not contain
    // this token.
    file.resize(file.find(closing) + closing.size() + 1);
    // The longest prefix tried lacks the last two characters: for a file of 100 the loop ends at
    // 98, inside the closing token. The prefix of 99 holds the whole token without the character
    // after it and is left out.
    for (size_t n = 0; n + 1 < file.size(); ++n) {
        const std::string result = ErrorReading(file.substr(0, n), binary);
        QVERIFY2(result != kNoError, QByteArray::number(int(n)).constData());
    }
    // The uncut file must read without error; otherwise the loop above would pass for a file that
    // is broken anyway.
    QCOMPARE(ErrorReading(file, binary), std::string(kNoError));
}

QTEST_APPLESS_MAIN(TestTransitionModel)
#include "tst_rec_transitionmodel.moc"
