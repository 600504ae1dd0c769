// A JACK client that plays stereo noise whose colour and level keep moving, so
// an analyser fed by it never settles. For the editor cost bench; not a test.
//   varlo-noise-client [client name]
#include <jack/jack.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <unistd.h>

static jack_port_t* outputs[2];
static double sampleRate = 48000.0;
static double phase = 0.0, lowPassed = 0.0;
static uint32_t seed = 12345;

static float white (void)
{
    seed = seed * 1664525u + 1013904223u;
    return (float) ((seed >> 8) / (double) (1u << 24)) * 2.0f - 1.0f;
}

static int process (jack_nframes_t frames, void* arg)
{
    (void) arg;
    float* left = jack_port_get_buffer (outputs[0], frames);
    float* right = jack_port_get_buffer (outputs[1], frames);

    for (jack_nframes_t i = 0; i < frames; ++i)
    {
        phase += 1.0 / sampleRate;
        const double level = 0.03 + 0.02 * sin (phase * 0.7 * 6.283185);
        const double colour = 0.5 + 0.45 * sin (phase * 0.23 * 6.283185);
        const double w = white();
        lowPassed += (w - lowPassed) * colour;
        left[i] = right[i] = (float) (level * (2.0 * lowPassed + 0.3 * w));
    }

    return 0;
}

int main (int argc, char** argv)
{
    jack_client_t* client = jack_client_open (argc > 1 ? argv[1] : "varlo-noise", JackNullOption, NULL);

    if (client == NULL)
    {
        fprintf (stderr, "varlo-noise-client: no JACK server\n");
        return 1;
    }

    sampleRate = jack_get_sample_rate (client);
    outputs[0] = jack_port_register (client, "out_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    outputs[1] = jack_port_register (client, "out_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
    jack_set_process_callback (client, process, NULL);

    if (jack_activate (client) != 0)
        return 1;

    printf ("ready\n");
    fflush (stdout);

    // Runs until stdin closes.
    char buffer[64];
    while (read (0, buffer, sizeof buffer) > 0) {}

    jack_client_close (client);
    return 0;
}
