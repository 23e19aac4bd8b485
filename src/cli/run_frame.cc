#include "cli/run_frame.h"

#include <utility>

#include "core/process_group.h"

namespace tuq::cli {

Status run_frame(const RunFrame& frame) {
  auto input = frame.reading.id_from_file ? RunInput::open_folder(frame.input)
               : frame.one_file           ? RunInput::open_file(frame.input)
                                          : RunInput::open(frame.input);
  if (!input) return std::unexpected(std::move(input.error()));
  if (frame.check_input) {
    if (auto accepted = frame.check_input(*input); !accepted) return accepted;
  }
  // Checked before any reading, so that a long run does not end in a refused output.
  const bool lead = group::is_lead();
  OutputSet outputs(frame.input);
  Status checked;
  if (lead) {
    frame.declare_outputs(outputs);
    checked = outputs.check();
  }
  if (auto agreed = group::agree(std::move(checked), "check the outputs"); !agreed) return agreed;

  std::optional<RowDivision> division;
  if (frame.divide_rows && group::size() > 1) division = RowDivision{group::rank(), group::size()};
  ReadOptions reading = frame.reading;
  std::error_code error;
  reading.folder_input = std::filesystem::is_directory(frame.input, error);
  auto loaded = load_input_at(frame.input, input->stream(), reading, division);
  // A read error ends the input early; it is the cause, whatever the loader made of the rest.
  if (auto failure = input->failure()) return fail(frame.failure, std::move(*failure));
  if (!loaded) return fail(frame.failure, std::move(loaded.error()));
  if (auto one = check_folder_buildings(frame.input, frame.reading, *loaded); !one)
    return fail(frame.failure, std::move(one.error()));
  // Closed before the work: a group's processes hold the whole input's bytes until then.
  const std::optional<std::uint64_t> fingerprint = input->fingerprint();
  input->close();
  if (auto worked = frame.work(std::move(*loaded)); !worked)
    return fail(frame.failure, std::move(worked.error()));

  // Nothing is put in place before every process has finished and the lead has staged all.
  Status staged = lead ? frame.stage(outputs, fingerprint) : Status{};
  if (auto agreed = group::agree(std::move(staged), "stage the outputs"); !agreed || !lead)
    return agreed;
  if (frame.announce) {
    if (auto announced = frame.announce(); !announced) return announced;
  }
  return outputs.commit();
}

}  // namespace tuq::cli
