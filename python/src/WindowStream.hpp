// SPDX-License-Identifier: LGPL-3.0-or-later
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include <pybind11/pybind11.h>

#include "Applicator.hpp"
#include "PythonInput.hpp"
#include "WindowView.hpp"
#include "apply/istream.hpp"

namespace trxpy {

namespace py = pybind11;

// One run of an applicator, handed to Python window by window as the engine finishes them. The
// engine runs on a thread of its own, without the GIL, at most a few windows ahead of the reader,
// so memory stays flat however long the stream is. Text the engine writes outside any window
// comes as windows without cohorts, so that the windows' output, joined, is the command's output.
class WindowStream {
public:
	// Windows as WindowView objects, or only their text (str in UTF-8, or bytes in the output code page).
	enum class Mode { Windows, Text, Bytes };

	// With the GIL. pythonInput is the input when it pulls from Python, else null.
	WindowStream(std::shared_ptr<Applicator> applicator, std::unique_ptr<TRX::istream> input,
	             PythonInput* pythonInput, Mode mode);
	~WindowStream();
	WindowStream(const WindowStream&) = delete;
	WindowStream& operator=(const WindowStream&) = delete;

	// The next window (or its text); null at the end. Raises what the run raised: a TRX::Error of
	// the engine, or the exception the input raised. With the GIL.
	py::object next();
	// Ends the run early; the windows not yet read are dropped. With the GIL.
	void close();
	// Ends every run not yet ended: at exit, while their threads can still call into Python.
	static void closeAll();

private:
	struct Piece {
		std::shared_ptr<WindowView> window;
		std::string messages;
	};

	// The worker's side: the thread, and the run under the engine lock, which returns the
	// diagnostics written after the last window.
	void work();
	std::string runEngine();
	void emit(std::shared_ptr<WindowView> window, std::unique_lock<std::mutex>& engine);
	void emitText(std::string text, std::unique_lock<std::mutex>& engine);
	// Wakes the reader for the windows queued, before the engine waits.
	void wakeReader();
	bool stopping() const;

	// Tells the worker to end the run.
	void stop();
	py::object toPython(const std::shared_ptr<WindowView>& window) const;
	// With the GIL; waits for the worker without it.
	void join();

	std::shared_ptr<Applicator> applicator;
	std::unique_ptr<TRX::istream> input;
	PythonInput* pythonInput;
	Mode mode;
	std::optional<Applicator::Claim> claim;
	std::thread worker;
	bool done = false;
	bool reading = false;  // a call of next() waits for the worker

	std::mutex mutex;
	std::condition_variable ready;  // a piece was queued, or the run ended
	std::condition_variable space;  // a piece was taken, or the run is to stop
	std::deque<Piece> queue;
	bool finished = false;
	std::atomic<bool> cancelled{false};
	std::exception_ptr failure;
	std::string lastMessages;
};

}  // namespace trxpy
