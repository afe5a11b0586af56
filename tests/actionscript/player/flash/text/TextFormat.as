package flash.text
{
    /**
     * The player's class, declared with the members the example uses so that it can
     * be compiled; the player supplies the real one.
     */
    public class TextFormat
    {
        public function TextFormat(font:String = null, size:Object = null, color:Object = null)
        {
        }
    }
}
