package flash.desktop
{
    import flash.events.Event;
    import flash.events.EventDispatcher;
    import flash.events.NativeProcessExitEvent;
    import flash.events.ProgressEvent;
    import flash.utils.ByteArray;
    import flash.utils.IDataInput;

    /**
     * A stand-in for the runtime's NativeProcess under Node, with the members the
     * report's reader uses. The environment variable LANROSTER_STAND_IN holds its
     * scenario, as JSON:
     *
     * <ul>
     * <li><code>supported</code>: what isSupported answers;</li>
     * <li><code>throws</code>: a message that start() throws, as the runtime's
     * errors #3213, #3214 and #3219 do;</li>
     * <li><code>run</code>: the command that start() runs, a word
     * <code>{executable}</code> standing for the program's path; or
     * <code>scripted</code>: the <code>stdout</code>, <code>stderr</code> and
     * <code>exitCode</code> (a number, or "NaN") of a process that is not
     * run;</li>
     * <li><code>pieces</code>: the sizes in bytes in which standard output is
     * handed over, taken in turn; <code>lastAfterExit</code>: whether its last
     * piece comes after the exit event.</li>
     * </ul>
     *
     * <p>Every event comes on a later turn of Node's event loop, one at a time, as
     * the runtime's come: both streams' pieces, the exit event, then the closing
     * of both streams. The file that LANROSTER_STAND_IN_LOG names gets the events
     * in the order they were sent, as JSON.</p>
     */
    public class NativeProcess extends EventDispatcher
    {
        private var output:ByteArray = new ByteArray();
        private var errors:ByteArray = new ByteArray();
        private var running:Boolean = false;

        private static function get scenario():Object
        {
            return JSON.parse(process.env.LANROSTER_STAND_IN);
        }

        public static function get isSupported():Boolean
        {
            return scenario.supported;
        }

        public function get standardOutput():IDataInput
        {
            return output;
        }

        public function get standardError():IDataInput
        {
            return errors;
        }

        public function start(info:NativeProcessStartupInfo):void
        {
            var plan:Object = scenario;
            if (plan.throws)
            {
                throw new Error(plan.throws);
            }
            if (running)
            {
                throw new Error("Error #3213: Cannot perform operation on a NativeProcess that is already running.");
            }
            running = true;
            var buffer:Object = require("buffer").Buffer;
            if (plan.scripted)
            {
                var code:Number = plan.scripted.exitCode == "NaN" ? NaN : Number(plan.scripted.exitCode);
                var self:NativeProcess = this;
                require("timers").setImmediate(function():void
                    {
                        self.deliver(plan, buffer.from(plan.scripted.stdout, "utf8"), buffer.from(plan.scripted.stderr,
                                    "utf8"), code);
                    });
                return;
            }
            var words:Array = [];
            for each (var word:String in plan.run)
            {
                words.push(word == "{executable}" ? info.executable.nativePath : word);
            }
            var child:Object = require("child_process").spawn(words[0], words.slice(1),
                    {stdio: ["ignore", "pipe", "pipe"]});
            var outputChunks:Array = [];
            var errorChunks:Array = [];
            child.stdout.on("data", function(chunk:Object):void
                {
                    outputChunks.push(chunk);
                });
            child.stderr.on("data", function(chunk:Object):void
                {
                    errorChunks.push(chunk);
                });
            var ended:NativeProcess = this;
            child.on("close", function(status:Object, signal:Object):void
                {
                    ended.deliver(plan, buffer.concat(outputChunks), buffer.concat(errorChunks),
                            status === null ? NaN : Number(status));
                });
        }

        /** Hands the process's output over in pieces, then its end. */
        public function deliver(plan:Object, stdout:Object, stderr:Object, exitCode:Number):void
        {
            var steps:Array = [];
            if (stderr.length > 0)
            {
                steps.push({event: ProgressEvent.STANDARD_ERROR_DATA, into: errors, data: stderr});
            }
            var sizes:Array = plan.pieces;
            var at:int = 0;
            for (var i:int = 0; at < stdout.length; i++)
            {
                var size:int = sizes[i % sizes.length];
                steps.push({event: ProgressEvent.STANDARD_OUTPUT_DATA, into: output,
                            data: stdout.subarray(at, at + size)});
                at += size;
            }
            var exit:Object = {event: NativeProcessExitEvent.EXIT, exitCode: exitCode};
            var lastIsOutput:Boolean = steps.length > 0 && steps[steps.length - 1].into == output;
            if (plan.lastAfterExit && lastIsOutput)
            {
                steps.splice(steps.length - 1, 0, exit);
            }
            else
            {
                steps.push(exit);
            }
            steps.push({event: "standardOutputClose"}, {event: "standardErrorClose"});
            var log:Array = [];
            var self:NativeProcess = this;
            var next:Function = function():void
            {
                if (steps.length == 0)
                {
                    running = false;
                    require("fs").writeFileSync(process.env.LANROSTER_STAND_IN_LOG, JSON.stringify(log));
                    return;
                }
                var step:Object = steps.shift();
                if (step.event == NativeProcessExitEvent.EXIT)
                {
                    log.push(["exit", isNaN(step.exitCode) ? "NaN" : step.exitCode]);
                    self.dispatchEvent(new NativeProcessExitEvent(step.event, false, false, step.exitCode));
                }
                else if (step.data)
                {
                    log.push([step.event, step.data.length]);
                    step.into.append(step.data);
                    self.dispatchEvent(new ProgressEvent(step.event));
                }
                else
                {
                    log.push([step.event]);
                    self.dispatchEvent(new Event(step.event));
                }
                require("timers").setImmediate(next);
            };
            require("timers").setImmediate(next);
        }
    }
}
