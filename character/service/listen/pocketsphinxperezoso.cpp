// The pocketsphinx and sphinxbase functions the recogniser calls, each
// passing the call on to the library loaded the first time one is called:
// a program that never listens never loads it (nor the linear algebra and
// Fortran libraries it brings along). Without the library every call fails
// as the library's own calls fail: a null decoder, an error code.
#include <pocketsphinx.h>
#include <sphinxbase/cmd_ln.h>
#include <sphinxbase/err.h>
#include <sphinxbase/logmath.h>
#include <sphinxbase/ngram_model.h>

#include <cstdarg>
#include <dlfcn.h>
#include <vector>

namespace {

void *cargar()
{
    void *b = dlopen(BRUNAVELO_POCKETSPHINX_SONAME, RTLD_NOW | RTLD_LOCAL);
    // The library's log is one FILE for the whole process, and every decoder
    // made with a log file of its own closes the one before, under any other
    // thread still writing to it (a hang or a crash when two decoders start
    // on two threads). So the log is off, once, before any decoder exists.
    if (b)
        if (auto off = reinterpret_cast<decltype(&err_set_logfp)>(dlsym(b, "err_set_logfp")))
            off(nullptr);
    return b;
}

void *biblioteca()
{
    // Kept for the program's life; sphinxbase comes with it.
    static void *b = cargar();
    return b;
}

template <class F> F real(const char *nombre)
{
    void *b = biblioteca();
    return b ? reinterpret_cast<F>(dlsym(b, nombre)) : nullptr;
}

} // namespace

#define REAL(f) static const auto r = real<decltype(&f)>(#f)

extern "C" {

// The option list the library would take as its variable arguments (name,
// value, ..., NULL), given to the form of the call that takes an array.
cmd_ln_t *cmd_ln_init(cmd_ln_t *inout_cmdln, arg_t const *defn, int32 strict, ...)
{
    REAL(cmd_ln_parse_r);
    std::vector<char *> argv;
    va_list args;
    va_start(args, strict);
    while (const char *a = va_arg(args, const char *))
        argv.push_back(const_cast<char *>(a));
    va_end(args);
    if (!r)
        return nullptr;
    return r(inout_cmdln, defn, int32(argv.size()), argv.data(), strict);
}

FILE *err_get_logfp(void) { REAL(err_get_logfp); return r ? r() : nullptr; }

int cmd_ln_free_r(cmd_ln_t *cmdln) { REAL(cmd_ln_free_r); return r ? r(cmdln) : 0; }

logmath_t *logmath_init(float64 base, int shift, int use_table)
{
    REAL(logmath_init);
    return r ? r(base, shift, use_table) : nullptr;
}
int logmath_free(logmath_t *lmath) { REAL(logmath_free); return r ? r(lmath) : 0; }
float64 logmath_log_to_ln(logmath_t *lmath, int logb_p) { REAL(logmath_log_to_ln); return r ? r(lmath, logb_p) : 0; }

ngram_model_t *ngram_model_read(cmd_ln_t *config, const char *file_name, ngram_file_type_t file_type,
                                logmath_t *lmath)
{
    REAL(ngram_model_read);
    return r ? r(config, file_name, file_type, lmath) : nullptr;
}
int ngram_model_free(ngram_model_t *model) { REAL(ngram_model_free); return r ? r(model) : 0; }
uint32 const *ngram_model_get_counts(ngram_model_t *model)
{
    REAL(ngram_model_get_counts);
    return r ? r(model) : nullptr;
}
int32 ngram_wid(ngram_model_t *model, const char *word) { REAL(ngram_wid); return r ? r(model, word) : 0; }
int32 ngram_unknown_wid(ngram_model_t *model) { REAL(ngram_unknown_wid); return r ? r(model) : 0; }
const char *ngram_word(ngram_model_t *model, int32 wid) { REAL(ngram_word); return r ? r(model, wid) : nullptr; }

// A word's score after the words before it (named in the variable
// arguments, the nearest first, up to a NULL), by their ids.
int32 ngram_score(ngram_model_t *model, const char *word, ...)
{
    REAL(ngram_ng_score);
    std::vector<int32> historia;
    va_list args;
    va_start(args, word);
    while (const char *h = va_arg(args, const char *))
        historia.push_back(ngram_wid(model, h));
    va_end(args);
    int32 usadas = 0;
    return r ? r(model, ngram_wid(model, word), historia.data(), int32(historia.size()), &usadas) : 0;
}

arg_t const *ps_args(void) { REAL(ps_args); return r ? r() : nullptr; }
ps_decoder_t *ps_init(cmd_ln_t *config) { REAL(ps_init); return r ? r(config) : nullptr; }
int ps_free(ps_decoder_t *ps) { REAL(ps_free); return r ? r(ps) : 0; }
int ps_add_word(ps_decoder_t *ps, char const *word, char const *phones, int update)
{
    REAL(ps_add_word);
    return r ? r(ps, word, phones, update) : -1;
}
int ps_set_jsgf_string(ps_decoder_t *ps, const char *name, const char *jsgf_string)
{
    REAL(ps_set_jsgf_string);
    return r ? r(ps, name, jsgf_string) : -1;
}
int ps_set_allphone(ps_decoder_t *ps, const char *name, ngram_model_t *lm)
{
    REAL(ps_set_allphone);
    return r ? r(ps, name, lm) : -1;
}
int ps_set_search(ps_decoder_t *ps, const char *name) { REAL(ps_set_search); return r ? r(ps, name) : -1; }
int ps_start_stream(ps_decoder_t *ps) { REAL(ps_start_stream); return r ? r(ps) : -1; }
int ps_start_utt(ps_decoder_t *ps) { REAL(ps_start_utt); return r ? r(ps) : -1; }
int ps_end_utt(ps_decoder_t *ps) { REAL(ps_end_utt); return r ? r(ps) : -1; }
int ps_process_raw(ps_decoder_t *ps, int16 const *data, size_t n_samples, int no_search, int full_utt)
{
    REAL(ps_process_raw);
    return r ? r(ps, data, n_samples, no_search, full_utt) : -1;
}
int ps_decode_senscr(ps_decoder_t *ps, FILE *senfh) { REAL(ps_decode_senscr); return r ? r(ps, senfh) : -1; }
char const *ps_get_hyp(ps_decoder_t *ps, int32 *out_best_score)
{
    REAL(ps_get_hyp);
    return r ? r(ps, out_best_score) : nullptr;
}
ps_seg_t *ps_seg_iter(ps_decoder_t *ps) { REAL(ps_seg_iter); return r ? r(ps) : nullptr; }
ps_seg_t *ps_seg_next(ps_seg_t *seg) { REAL(ps_seg_next); return r ? r(seg) : nullptr; }
char const *ps_seg_word(ps_seg_t *seg) { REAL(ps_seg_word); return r ? r(seg) : nullptr; }
void ps_seg_frames(ps_seg_t *seg, int *out_sf, int *out_ef)
{
    REAL(ps_seg_frames);
    if (r)
        r(seg, out_sf, out_ef);
}
int32 ps_seg_prob(ps_seg_t *seg, int32 *out_ascr, int32 *out_lscr, int32 *out_lback)
{
    REAL(ps_seg_prob);
    return r ? r(seg, out_ascr, out_lscr, out_lback) : 0;
}
ps_mllr_t *ps_mllr_read(char const *file) { REAL(ps_mllr_read); return r ? r(file) : nullptr; }
ps_mllr_t *ps_mllr_retain(ps_mllr_t *mllr) { REAL(ps_mllr_retain); return r ? r(mllr) : nullptr; }
ps_mllr_t *ps_update_mllr(ps_decoder_t *ps, ps_mllr_t *mllr) { REAL(ps_update_mllr); return r ? r(ps, mllr) : nullptr; }

}  // extern "C"
