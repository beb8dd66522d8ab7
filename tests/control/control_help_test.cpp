// The host's help requests: a topic of morvane.hlp for each property with a row in the table,
// for the Fault event and for the control itself; everything else is the host's to handle.
#include "control/control_model.hpp"
#include "standin/help.hpp"
#include "standin/vbapi.hpp"
#include "tests/control/control_host_fixture.hpp"

namespace {

class ControlHelp : public ControlHost {};

WORD request(BYTE kind, BYTE index) {
    // The index goes in the high byte and the kind in the low one: index 9 gives 0x0900 with the
    // kind added below it, and index 255 still fits a WORD.
    return static_cast<WORD>(index << 8 | kind);
}

TEST_F(ControlHelp, EachRequestWithATopicOpensItForTheActiveWindow) {
    struct Case {
        WORD wordParam;
        const char* topic;
    };
    // The three VBHELP_CTL rows differ only in their index and share one topic, so the index must
    // not matter for that kind.
    const Case cases[] = {
        {request(VBHELP_PROP, 9), "DESMode Property"},
        {request(VBHELP_PROP, 10), "CipherKey Property"},
        {request(VBHELP_PROP, 11), "InitVector Property"},
        {request(VBHELP_PROP, 12), "RandomKey Property"},
        {request(VBHELP_PROP, 13), "BlockSize Property"},
        {request(VBHELP_PROP, 14), "BufferSize Property"},
        {request(VBHELP_PROP, 15), "Status Property"},
        {request(VBHELP_PROP, 16), "ParityCheck Property"},
        {request(VBHELP_PROP, 17), "Handle Property"},
        {request(VBHELP_PROP, 19), "Version Property"},
        {request(VBHELP_EVT, 0), "Fault Event"},
        {request(VBHELP_CTL, 0), "Contents"},
        {request(VBHELP_CTL, 7), "Contents"},
        {request(VBHELP_CTL, 255), "Contents"},
    };
    standin::VbProgram& program = start(HostMode::Design);
    const HCTL control = create(program);
    standin::setActiveWindow(program.form());
    for (const Case& each : cases) {
        SCOPED_TRACE(each.topic);
        // Cleared in every round, so that the count of one below is this case's request alone.
        standin::clearHelpRequests();
        EXPECT_EQ(program.sendControlMessage(control, VBM_HELP, each.wordParam, 0), 0);
        // This has to stop the test, because front() needs an element.
        ASSERT_EQ(standin::helpRequests().size(), 1u);
        const standin::HelpRequest& asked = standin::helpRequests().front();
        EXPECT_EQ(asked.window, program.form());
        EXPECT_EQ(asked.file, "morvane.hlp");
        EXPECT_EQ(asked.command, HELP_KEY);
        EXPECT_EQ(asked.keyword, each.topic);
        EXPECT_TRUE(asked.topicFound) << "the help file has no topic " << each.topic;
        EXPECT_FALSE(asked.topic.empty());
    }
}

TEST_F(ControlHelp, RequestsWithoutATopicGoToTheHost) {
    standin::VbProgram& program = start(HostMode::Design);
    const HCTL control = create(program);
    const WORD requests[] = {
        request(VBHELP_PROP, 18),  // (About)
        request(VBHELP_PROP, 0),
        request(VBHELP_PROP, 5),
        request(VBHELP_PROP, 8),
        request(VBHELP_PROP, 20),
        request(VBHELP_PROP, 255),
        request(VBHELP_EVT, 1),
        request(0, 9),
        request(4, 0),
    };
    for (const WORD wordParam : requests) {
        program.sendControlMessage(control, VBM_HELP, wordParam, 0);
    }
    // Nothing is cleared between the requests, so a single one that opened help would show here.
    EXPECT_TRUE(standin::helpRequests().empty());
}

}  // namespace
