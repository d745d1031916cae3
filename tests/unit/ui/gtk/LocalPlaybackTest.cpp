// "Play local" plays through GTK's media backend: without it GTK opens a
// stream that only reports an error.

#include "GtkTestEnvironment.h"
#include "support/TempFolder.h"
#include "unit/localmedia/FfmpegFixtures.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <string>

namespace {

TEST(LocalPlaybackTest, AnMp4ClipOfThisComputerOpensWithPictureAndDuration) {
    REQUIRE_FFMPEG();
    orbelletest::gtkApplication();
    orbelletest::TempFolder folder("orbelle-play-local");
    const std::string clip = folder.path() + "/clip.mp4";
    ASSERT_TRUE(lmtest::ffmpeg({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=2", "-f", "lavfi", "-i",
                                "sine=duration=2", "-pix_fmt", "yuv420p", "-shortest", clip}));

    GtkMediaStream* stream = gtk_media_file_new_for_filename(clip.c_str());
    // Bounded: the backend reads the file's head on its own threads.
    for (int round = 0; round < 1000 && !gtk_media_stream_is_prepared(stream) && !gtk_media_stream_get_error(stream);
         ++round) {
        orbelletest::drainMainLoop();
        g_usleep(10 * 1000);
    }
    const GError* error = gtk_media_stream_get_error(stream);
    EXPECT_EQ(error, nullptr) << (error ? error->message : "");
    EXPECT_TRUE(gtk_media_stream_is_prepared(stream));
    EXPECT_TRUE(gtk_media_stream_has_video(stream));
    EXPECT_GT(gtk_media_stream_get_duration(stream), 0);
    g_object_unref(stream);
}

} // namespace
